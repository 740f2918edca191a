#!/usr/bin/env python3
"""Measures imzala against openssl dgst -sha256, minisign and the in-memory SHA-256 limit.

    python3 bench/olc.py                  # 1 KiB, 1 MiB, 64 MiB and 1 GiB plugins, 7 timed runs
    python3 bench/olc.py --hizli          # 1 KiB, 1 MiB and 64 MiB, 3 timed runs: a quick look
    python3 bench/olc.py --onceki OLD     # and an older imzala build beside this one

Installs what it measures against (bash betikler/kur.sh bench), builds imzala (Release) in
build-bench/ unless --imzala names one, writes random plugins into a temporary directory that it
removes afterwards, and for each size runs every tool in turn, round after round, so that they
share the machine's state: one warm-up round, then the timed ones. The in-memory limit is the
start of an empty C program plus the plugin's size at the rate `openssl speed -evp sha256`
hashes 1 MiB blocks already in memory, both measured in the same rounds: no tool that is a
process and reads the file can be faster. Prints the CPU, one Markdown table (medians
of wall, CPU and system time, peak resident memory, and imzala's wall time as a ratio to each),
the system time per GiB of imzala's read loop, then the targets and whether they hold. A
benchmark, not a test: nothing fails on a number.
At 1 KiB imzala also signs through OpenSSH's ssh-agent and through a SoftHSM2 token (both started
in the temporary directory), beside a key file with the same build: the difference is the agent's
or the token's round trip; a second token row signs with a key that asks for the PIN at each
signature (CKA_ALWAYS_AUTHENTICATE), the cost of its second login. The token needs a dynamically
linked imzala (build-bench-dinamik/, or --imzala-dinamik), as a static one cannot load a module;
--anahtar-yerleri measures only these.
"""
import argparse
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KOK = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30
LIMIT = "in-memory SHA-256 limit"
BOS = "empty C program"


def boyut_adi(boyut):
    for birim, ad in ((GIB, "GiB"), (MIB, "MiB"), (KIB, "KiB")):
        if boyut >= birim:
            return f"{boyut // birim} {ad}"
    return f"{boyut} B"


def kur():
    try:
        subprocess.run(["bash", os.path.join(KOK, "betikler", "kur.sh"), "bench"], check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"olc: bash betikler/kur.sh bench failed ({e})")


def imzala_derle():
    derleme = os.path.join(KOK, "build-bench")
    try:
        subprocess.run(["cmake", "-S", KOK, "-B", derleme, "-DIMZALA_TESTLER=OFF",
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", derleme, "--target", "imzala", "-j2"], check=True,
                       stdout=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"olc: imzala could not be built ({e}); bash betikler/kur.sh installs its needs")
    return os.path.join(derleme, "araclar", "imzala", "imzala")


def dinamik_derle():
    derleme = os.path.join(KOK, "build-bench-dinamik")
    try:
        subprocess.run(["cmake", "-S", KOK, "-B", derleme, "-DIMZALA_TESTLER=OFF",
                        "-DIMZALA_STATIK=OFF", "-DCMAKE_BUILD_TYPE=Release"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", derleme, "--target", "imzala", "-j2"], check=True,
                       stdout=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"olc: the dynamic imzala could not be built ({e})")
    return os.path.join(derleme, "araclar", "imzala", "imzala")


SOFTHSM = "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"


def anahtar_yerleri_hazirla(dizin, imzala, dinamik, eksik, surecler):
    """The 1 KiB rows signing through an agent and a token, with a key file beside them."""
    araclar = []
    cikti = os.path.join(dizin, "yer.json")
    if shutil.which("ssh-agent") and shutil.which("ssh-keygen"):
        soket = os.path.join(dizin, "ajan.sock")
        surecler.append(subprocess.Popen(["ssh-agent", "-D", "-a", soket],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        anahtar = os.path.join(dizin, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", anahtar], check=True)
        os.environ["SSH_AUTH_SOCK"] = soket
        for _ in range(200):
            if os.path.exists(soket):
                break
            time.sleep(0.01)
        subprocess.run(["ssh-add", "-q", anahtar], check=True, stderr=subprocess.DEVNULL)
        araclar.append(("imzala, ssh-agent", [imzala, "-key", "ssh-agent:", "-eklenti", "olcum",
                                              "-dosya", EKLENTI, "-cikti", cikti]))
    else:
        eksik.append("openssh-client")
    if os.path.exists(SOFTHSM) and shutil.which("softhsm2-util"):
        os.makedirs(os.path.join(dizin, "jetonlar"))
        ayar = os.path.join(dizin, "softhsm2.conf")
        with open(ayar, "w") as f:
            f.write(f"directories.tokendir = {dizin}/jetonlar\nobjectstore.backend = file\n")
        os.environ["SOFTHSM2_CONF"] = ayar
        subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", "olcum", "--so-pin",
                        "5678", "--pin", "1234"], check=True, stdout=subprocess.DEVNULL)
        yer = "pkcs11:token=olcum;object=olcum?pin-value=1234"
        subprocess.run([dinamik, "-uret", yer], check=True, stdout=subprocess.DEVNULL)
        dinamik_anahtar = os.path.join(dizin, "dinamik.key")
        subprocess.run([dinamik, "-uret", dinamik_anahtar], check=True, stdout=subprocess.DEVNULL)
        araclar.append(("imzala dynamic, key file", [dinamik, "-key", dinamik_anahtar, "-eklenti",
                                                     "olcum", "-dosya", EKLENTI, "-cikti", cikti]))
        araclar.append(("imzala dynamic, SoftHSM", [dinamik, "-key", yer, "-eklenti", "olcum",
                                                    "-dosya", EKLENTI, "-cikti", cikti]))
        # The same token, a key that asks for the PIN at each signature: one more login.
        uretici = c_derle(dizin, "her_imzada_pin", HER_IMZADA_PIN_C,
                          ["-I/usr/include/p11-kit-1", "-ldl"])
        subprocess.run([uretici, SOFTHSM, "olcum", "her-imzada"], check=True)
        her = "pkcs11:token=olcum;object=her-imzada?pin-value=1234"
        araclar.append(("imzala dynamic, SoftHSM, PIN at each signature",
                        [dinamik, "-key", her, "-eklenti", "olcum", "-dosya", EKLENTI,
                         "-cikti", cikti]))
    else:
        eksik.append("softhsm2")
    return araclar


def rastgele_dosya(yol, boyut):
    with open(yol, "wb") as f:
        kalan = boyut
        while kalan:
            parca = min(kalan, 8 * MIB)
            f.write(os.urandom(parca))
            kalan -= parca


# fork, exec and wait4 from a small C process: a child's peak RSS starts from its parent's at the
# fork, which for this Python would put every tool above some 15 MiB.
OLCER_C = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
static long long us(struct timeval t) { return t.tv_sec * 1000000LL + t.tv_usec; }
int main(int argc, char** argv) {
    (void)argc;
    struct timespec bas, son;
    clock_gettime(CLOCK_MONOTONIC, &bas);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int durum;
    struct rusage kaynak;
    if (pid < 0 || wait4(pid, &durum, 0, &kaynak) < 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &son);
    long long ns = (son.tv_sec - bas.tv_sec) * 1000000000LL + (son.tv_nsec - bas.tv_nsec);
    fprintf(stderr, "%lld %lld %lld %ld\n", ns, us(kaynak.ru_utime), us(kaynak.ru_stime),
            kaynak.ru_maxrss);
    return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128;
}
"""


def c_derle(dizin, ad, kaynak, bayraklar=()):
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        sys.exit("olc: a C compiler (cc) is needed: bash betikler/kur.sh bench")
    yol = os.path.join(dizin, ad)
    with open(yol + ".c", "w") as f:
        f.write(kaynak)
    subprocess.run([cc, "-O2", "-o", yol, yol + ".c", *bayraklar], check=True)
    return yol


# A key pair on the token whose private key asks for the PIN at each signature
# (CKA_ALWAYS_AUTHENTICATE), as a PIV signature slot's does: -uret makes none such.
HER_IMZADA_PIN_C = r"""
#include <dlfcn.h>
#include <string.h>
#include <p11-kit/pkcs11.h>
int main(int argc, char **argv) {
    if (argc != 4) return 2;
    void *h = dlopen(argv[1], RTLD_NOW);
    CK_C_GetFunctionList al = h ? (CK_C_GetFunctionList)dlsym(h, "C_GetFunctionList") : 0;
    CK_FUNCTION_LIST *f;
    if (!al || al(&f) != CKR_OK || f->C_Initialize(NULL) != CKR_OK) return 1;
    CK_SLOT_ID yuvalar[16];
    CK_ULONG n = 16, i;
    if (f->C_GetSlotList(CK_TRUE, yuvalar, &n) != CKR_OK) return 1;
    for (i = 0; i < n; ++i) {
        CK_TOKEN_INFO t;
        if (f->C_GetTokenInfo(yuvalar[i], &t) == CKR_OK &&
            memcmp(t.label, argv[2], strlen(argv[2])) == 0 && t.label[strlen(argv[2])] == ' ')
            break;
    }
    CK_SESSION_HANDLE o;
    if (i == n || f->C_OpenSession(yuvalar[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL,
                                   &o) != CKR_OK ||
        f->C_Login(o, CKU_USER, (CK_UTF8CHAR *)"1234", 4) != CKR_OK)
        return 1;
    CK_BBOOL evet = CK_TRUE;
    CK_BYTE oid[] = {0x06, 0x03, 0x2b, 0x65, 0x70};
    CK_ATTRIBUTE acik[] = {{CKA_TOKEN, &evet, sizeof evet}, {CKA_VERIFY, &evet, sizeof evet},
                           {CKA_EC_PARAMS, oid, sizeof oid}, {CKA_LABEL, argv[3], strlen(argv[3])}};
    CK_ATTRIBUTE ozel[] = {{CKA_TOKEN, &evet, sizeof evet}, {CKA_PRIVATE, &evet, sizeof evet},
                           {CKA_SENSITIVE, &evet, sizeof evet}, {CKA_SIGN, &evet, sizeof evet},
                           {CKA_ALWAYS_AUTHENTICATE, &evet, sizeof evet},
                           {CKA_LABEL, argv[3], strlen(argv[3])}};
    CK_MECHANISM m = {CKM_EC_EDWARDS_KEY_PAIR_GEN, NULL, 0};
    CK_OBJECT_HANDLE a, z;
    CK_RV rv = f->C_GenerateKeyPair(o, &m, acik, 4, ozel, 6, &a, &z);
    f->C_Logout(o);
    f->C_Finalize(NULL);
    return rv != CKR_OK;
}
"""


class Olcum:
    """One run: wall, user and system seconds, peak RSS in KiB."""

    def __init__(self, duvar, kullanici, sistem, bellek):
        self.duvar, self.kullanici, self.sistem, self.bellek = duvar, kullanici, sistem, bellek


def calistir(olcer, komut):
    """One run, output discarded, failure fatal."""
    sonuc = subprocess.run([olcer] + komut, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if sonuc.returncode != 0:
        sys.exit(f"olc: failed: {' '.join(komut)}: {sonuc.stderr.strip()}")
    ns, kullanici, sistem, kib = sonuc.stderr.split()[-4:]
    return Olcum(int(ns) / 1e9, int(kullanici) / 1e6, int(sistem) / 1e6, int(kib))


def sinir_hizi():
    """Bytes per second that openssl hashes with SHA-256 in 1 MiB blocks already in memory."""
    sonuc = subprocess.run(["openssl", "speed", "-seconds", "2", "-bytes", str(MIB), "-evp",
                            "sha256"], capture_output=True, text=True, check=True)
    satir = re.search(r"^sha256\s+([\d.]+)k\s*$", sonuc.stdout, re.M)
    if not satir:
        sys.exit(f"olc: cannot read openssl speed's output:\n{sonuc.stdout}")
    return float(satir.group(1)) * 1000


# Stands in a tool's command for the plugin being measured.
EKLENTI = "{eklenti}"


def araclari_hazirla(dizin, imzala, onceki, eksik):
    """Each tool present, by name, with its command; the signers' keys are made first."""
    anahtar = os.path.join(dizin, "imzala.key")
    subprocess.run([imzala, "-uret", anahtar], check=True, stdout=subprocess.DEVNULL)
    araclar = [("imzala", [imzala, "-key", anahtar, "-eklenti", "olcum", "-dosya", EKLENTI,
                           "-cikti", os.path.join(dizin, "manifest.json")])]
    if onceki:
        araclar.append(("imzala (older build)",
                        [onceki, "-key", anahtar, "-eklenti", "olcum", "-dosya", EKLENTI,
                         "-cikti", os.path.join(dizin, "manifest-onceki.json")]))
    araclar.append(("openssl dgst -sha256", ["openssl", "dgst", "-sha256", EKLENTI]))
    if shutil.which("minisign"):
        gizli, acik = os.path.join(dizin, "minisign.key"), os.path.join(dizin, "minisign.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", acik, "-s", gizli], check=True,
                       stdout=subprocess.DEVNULL)
        araclar.append(("minisign -S", ["minisign", "-S", "-s", gizli, "-m", EKLENTI, "-x",
                                        os.path.join(dizin, "imza.minisig")]))
    else:
        eksik.append("minisign")
    return araclar


def boyutu_olc(olcer, dosya, boyut, araclar, bos, tekrar):
    """Interleaved rounds over every tool and the limit; the first round only warms up."""
    komutlar = [(ad, [dosya if k == EKLENTI else k for k in komut]) for ad, komut in araclar]
    komutlar.append((BOS, [bos]))
    olcumler = {ad: [] for ad, _ in komutlar}
    hizlar = []
    for tur in range(tekrar + 1):
        for ad, komut in komutlar:
            olcum = calistir(olcer, komut)
            if tur:
                olcumler[ad].append(olcum)
        if tur and (boyut >= 64 * MIB or tur == 1):
            hizlar.append(sinir_hizi())
    sonuc = {}
    for ad, o in olcumler.items():
        sonuc[ad] = Olcum(statistics.median(x.duvar for x in o),
                          statistics.median(x.kullanici for x in o),
                          statistics.median(x.sistem for x in o), max(x.bellek for x in o))
    # No tool that is a process can do better than starting as an empty one does and hashing
    # the bytes as fast as they hash in memory.
    bas = sonuc[BOS]
    sinir = boyut / statistics.median(hizlar)
    sonuc[LIMIT] = Olcum(bas.duvar + sinir, bas.kullanici + sinir, bas.sistem, 0)
    return sonuc


def sure_metni(saniye):
    return f"{saniye * 1000:.1f} ms" if saniye < 1 else f"{saniye:.3f} s"


def makine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        bayraklar = f.read()
    for satir in bayraklar.splitlines():
        if satir.startswith("model name"):
            model = satir.split(":", 1)[1].strip()
            break
    with open("/proc/meminfo") as f:
        bellek = int(f.readline().split()[1]) // (1 << 20)
    ozellik = ", ".join(b for b in ("sha_ni", "avx2", "avx512f") if f" {b}" in bayraklar)
    openssl = subprocess.run(["openssl", "version"], capture_output=True, text=True).stdout.strip()
    yuk = os.getloadavg()[0]
    return (f"{model}, {os.cpu_count()} cores ({ozellik}), {bellek} GiB, "
            f"Linux {platform.release()}, {openssl}; load average {yuk:.2f} at the start")


def main():
    ayar = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ayar.add_argument("--hizli", action="store_true", help="1 KiB, 1 MiB and 64 MiB, 3 runs")
    ayar.add_argument("--tekrar", type=int, help="timed runs per tool and size")
    ayar.add_argument("--imzala", help="an imzala already built (default: build-bench/)")
    ayar.add_argument("--onceki", help="an older imzala build, measured beside it")
    ayar.add_argument("--kurma", action="store_true",
                      help="install nothing (minisign is then measured only where installed)")
    ayar.add_argument("--imzala-dinamik",
                      help="a dynamically linked imzala, for the token (default: build-bench-dinamik/)")
    ayar.add_argument("--anahtar-yerleri", action="store_true",
                      help="only the 1 KiB rows: key file, ssh-agent, SoftHSM")
    secim = ayar.parse_args()
    boyutlar = [KIB, MIB, 64 * MIB] + ([] if secim.hizli else [GIB])
    if secim.anahtar_yerleri:
        boyutlar = [KIB]
    tekrar = secim.tekrar or (3 if secim.hizli else 7)
    if not secim.kurma:
        kur()
    imzala = os.path.abspath(secim.imzala) if secim.imzala else imzala_derle()
    onceki = os.path.abspath(secim.onceki) if secim.onceki else None
    dinamik = None
    if os.path.exists(SOFTHSM):
        dinamik = (os.path.abspath(secim.imzala_dinamik) if secim.imzala_dinamik
                   else dinamik_derle())

    eksik = []
    sonuclar = {}
    baslangic = makine()
    dizin = tempfile.mkdtemp(prefix="imzala-olcum-")
    surecler = []
    try:
        araclar = araclari_hazirla(dizin, imzala, onceki, eksik)
        yerler = anahtar_yerleri_hazirla(dizin, imzala, dinamik, eksik, surecler)
        olcer = c_derle(dizin, "olcer", OLCER_C)
        # An empty C program: the start-up cost any process pays, measured in the same run.
        bos = c_derle(dizin, "bos", "int main(void) { return 0; }\n")
        for boyut in boyutlar:
            dosya = os.path.join(dizin, "eklenti.bin")
            rastgele_dosya(dosya, boyut)
            print(f"olc: {boyut_adi(boyut)} ...", file=sys.stderr)
            sonuclar[boyut] = boyutu_olc(olcer, dosya, boyut,
                                         araclar + (yerler if boyut == KIB else []), bos, tekrar)
            os.remove(dosya)
    finally:
        for surec in surecler:
            surec.terminate()
            surec.wait()
        shutil.rmtree(dizin)

    print(f"Machine: {baslangic}. Files in the page cache; median of {tekrar} runs after one "
          f"warm-up, tools interleaved.\n")
    print("| plugin | tool | wall | CPU (user + sys) | sys | peak RSS | imzala / tool (wall) "
          "| imzala / tool (CPU) |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for boyut, olcum in sonuclar.items():
        ref = olcum["imzala"].duvar
        ref_cpu = olcum["imzala"].kullanici + olcum["imzala"].sistem
        for ad, o in olcum.items():
            if ad == BOS and boyut != KIB:
                continue
            rss = f"{o.bellek / 1024:.1f} MiB" if o.bellek else "-"
            sys_ = sure_metni(o.sistem)
            print(f"| {boyut_adi(boyut)} | {ad} | {sure_metni(o.duvar)} "
                  f"| {sure_metni(o.kullanici + o.sistem)} | {sys_} | {rss} "
                  f"| {ref / o.duvar:.2f}x | {ref_cpu / (o.kullanici + o.sistem):.2f}x |")
    if eksik:
        print(f"\nNot installed, not measured: {', '.join(eksik)} (bash betikler/kur.sh bench).")

    # The read loop's share of system time: what a large plugin costs beyond a 1 KiB one.
    print("\nSystem time of imzala's read loop, per GiB read (beyond the 1 KiB run's):")
    for boyut in (b for b in sonuclar if b >= 64 * MIB):
        for ad in ("imzala", "imzala (older build)"):
            if ad in sonuclar[boyut]:
                fark = sonuclar[boyut][ad].sistem - sonuclar[KIB][ad].sistem
                print(f"- {boyut_adi(boyut)}, {ad}: {fark * GIB / boyut * 1000:.0f} ms/GiB")

    print("\nTargets:")
    en_buyuk = max(sonuclar)
    o = sonuclar[en_buyuk]
    # openssl speed divides by CPU time, not wall time: on a busy machine only the CPU ratio to
    # the limit means anything.
    cpu = {ad: x.kullanici + x.sistem for ad, x in o.items()}
    for ad, hedef in ((LIMIT, 1.05), ("openssl dgst -sha256", 0.85)):
        for tur, oran in (("wall", o["imzala"].duvar / o[ad].duvar),
                          ("CPU", cpu["imzala"] / cpu[ad])):
            durum = ("met" if oran <= hedef else "missed") if en_buyuk == GIB else "set for 1 GiB"
            print(f"- {boyut_adi(en_buyuk)}: imzala at {oran:.2f}x the {tur} time of the {ad} "
                  f"(target <= {hedef:.2f}x): {durum}")
    tepe = max(s["imzala"].bellek for s in sonuclar.values()) / 1024
    print(f"- peak RSS of imzala at any size: {tepe:.1f} MiB (target <= 8 MiB): "
          f"{'met' if tepe <= 8 else 'missed'}")
    if BOS in sonuclar.get(KIB, {}):
        oran = sonuclar[KIB]["imzala"].duvar / sonuclar[KIB][BOS].duvar
        print(f"- 1 KiB: imzala at {oran:.2f}x the start-up of an empty C program (target <= 2x): "
              f"{'met' if oran <= 2 else 'missed'}")


if __name__ == "__main__":
    main()
