#!/usr/bin/env python3
"""Measures imzala against the tools a user could pick instead to hash or sign a plugin.

    python3 bench/olc.py            # 1 KiB, 64 MiB and 1 GiB plugins, 5 timed runs each
    python3 bench/olc.py --hizli    # 1 KiB and 16 MiB, 3 timed runs: a quick look

Builds imzala (Release) in build-bench/ unless --imzala names one, writes random plugins into a
temporary directory that it removes afterwards, and for each size runs every tool in turn,
round after round, so that they share the machine's state: one warm-up round, then the timed
ones. Prints one Markdown table: median wall time, peak resident memory (the kernel's maximum
RSS of the child), and each as a ratio to imzala; then the targets and whether they hold.
Installs nothing: minisign and signify-openbsd are measured where installed and named when not.
At 1 KiB imzala also signs through OpenSSH's ssh-agent and through a SoftHSM2 token (both started
in the temporary directory), beside a key file with the same build: the difference is the agent's
or the token's round trip. The token needs a dynamically linked imzala (build-bench-dinamik/, or
--imzala-dinamik), as a static one cannot load a module.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KOK = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30


def boyut_adi(boyut):
    for birim, ad in ((GIB, "GiB"), (MIB, "MiB"), (KIB, "KiB")):
        if boyut >= birim:
            return f"{boyut // birim} {ad}"
    return f"{boyut} B"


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
    fprintf(stderr, "%lld %ld\n", ns, kaynak.ru_maxrss);
    return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128;
}
"""


def c_derle(dizin, ad, kaynak):
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        sys.exit("olc: a C compiler (cc) is needed: apt-get install gcc")
    yol = os.path.join(dizin, ad)
    with open(yol + ".c", "w") as f:
        f.write(kaynak)
    subprocess.run([cc, "-O2", "-o", yol, yol + ".c"], check=True)
    return yol


def calistir(olcer, komut):
    """Wall seconds and peak RSS in KiB of one run; output discarded, failure fatal."""
    sonuc = subprocess.run([olcer] + komut, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if sonuc.returncode != 0:
        sys.exit(f"olc: failed: {' '.join(komut)}: {sonuc.stderr.strip()}")
    ns, kib = sonuc.stderr.split()[-2:]
    return int(ns) / 1e9, int(kib)


# Stands in a tool's command for the plugin being measured.
EKLENTI = "{eklenti}"


def araclari_hazirla(dizin, imzala, eksik):
    """Each tool present, by name, with its command; the signers' keys are made first."""
    anahtar = os.path.join(dizin, "imzala.key")
    subprocess.run([imzala, "-uret", anahtar], check=True, stdout=subprocess.DEVNULL)
    araclar = [("imzala", [imzala, "-key", anahtar, "-eklenti", "olcum", "-dosya", EKLENTI,
                           "-cikti", os.path.join(dizin, "manifest.json")])]
    for ad, komut in (("openssl dgst -sha256", ["openssl", "dgst", "-sha256", EKLENTI]),
                      ("sha256sum", ["sha256sum", EKLENTI])):
        if shutil.which(komut[0]):
            araclar.append((ad, komut))
        else:
            eksik.append(komut[0])
    if shutil.which("minisign"):
        gizli, acik = os.path.join(dizin, "minisign.key"), os.path.join(dizin, "minisign.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", acik, "-s", gizli], check=True,
                       stdout=subprocess.DEVNULL)
        araclar.append(("minisign -S", ["minisign", "-S", "-s", gizli, "-m", EKLENTI, "-x",
                                        os.path.join(dizin, "imza.minisig")]))
    else:
        eksik.append("minisign")
    if shutil.which("signify-openbsd"):
        gizli, acik = os.path.join(dizin, "signify.sec"), os.path.join(dizin, "signify.pub")
        subprocess.run(["signify-openbsd", "-G", "-n", "-p", acik, "-s", gizli], check=True,
                       stdout=subprocess.DEVNULL)
        araclar.append(("signify-openbsd -S", ["signify-openbsd", "-S", "-s", gizli, "-m",
                                               EKLENTI, "-x", os.path.join(dizin, "imza.sig")]))
    else:
        eksik.append("signify-openbsd")
    return araclar


def boyutu_olc(olcer, dosya, araclar, bos, tekrar):
    """Interleaved rounds over every tool; the first round only warms up."""
    komutlar = [(ad, [dosya if k == EKLENTI else k for k in komut]) for ad, komut in araclar]
    if bos:
        komutlar.append(("empty C program", [bos]))
    olcumler = {ad: [] for ad, _ in komutlar}
    for tur in range(tekrar + 1):
        for ad, komut in komutlar:
            olcum = calistir(olcer, komut)
            if tur:
                olcumler[ad].append(olcum)
    return {ad: (statistics.median(s for s, _ in o), max(b for _, b in o))
            for ad, o in olcumler.items()}


def sure_metni(saniye):
    return f"{saniye * 1000:.1f} ms" if saniye < 1 else f"{saniye:.3f} s"


def makine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for satir in f:
            if satir.startswith("model name"):
                model = satir.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        bellek = int(f.readline().split()[1]) // (1 << 20)
    bayraklar = open("/proc/cpuinfo").read()
    ozellik = ", ".join(b for b in ("sha_ni", "avx2") if f" {b}" in bayraklar)
    openssl = subprocess.run(["openssl", "version"], capture_output=True, text=True).stdout.strip()
    return (f"{model}, {os.cpu_count()} cores ({ozellik}), {bellek} GiB, "
            f"Linux {platform.release()}, {openssl or 'no openssl'}")


def main():
    ayar = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ayar.add_argument("--hizli", action="store_true", help="1 KiB and 16 MiB, 3 runs")
    ayar.add_argument("--tekrar", type=int, help="timed runs per tool and size")
    ayar.add_argument("--imzala", help="an imzala already built (default: build-bench/)")
    ayar.add_argument("--imzala-dinamik",
                      help="a dynamically linked imzala, for the token (default: build-bench-dinamik/)")
    ayar.add_argument("--anahtar-yerleri", action="store_true",
                      help="only the 1 KiB rows: key file, ssh-agent, SoftHSM")
    secim = ayar.parse_args()
    boyutlar = [KIB, 16 * MIB] if secim.hizli else [KIB, 64 * MIB, GIB]
    tekrar = secim.tekrar or (3 if secim.hizli else 5)
    if secim.anahtar_yerleri:
        boyutlar = [KIB]
    imzala = os.path.abspath(secim.imzala) if secim.imzala else imzala_derle()
    dinamik = None
    if os.path.exists(SOFTHSM):
        dinamik = (os.path.abspath(secim.imzala_dinamik) if secim.imzala_dinamik
                   else dinamik_derle())

    eksik = []
    sonuclar = {}
    dizin = tempfile.mkdtemp(prefix="imzala-olcum-")
    surecler = []
    try:
        araclar = araclari_hazirla(dizin, imzala, eksik)
        yerler = anahtar_yerleri_hazirla(dizin, imzala, dinamik, eksik, surecler)
        olcer = c_derle(dizin, "olcer", OLCER_C)
        # An empty C program: the start-up cost any process pays, measured in the same run.
        bos = c_derle(dizin, "bos", "int main(void) { return 0; }\n")
        for boyut in boyutlar:
            dosya = os.path.join(dizin, "eklenti.bin")
            rastgele_dosya(dosya, boyut)
            print(f"olc: {boyut_adi(boyut)} ...", file=sys.stderr)
            sonuclar[boyut] = boyutu_olc(olcer, dosya, araclar + (yerler if boyut == KIB else []),
                                         bos if boyut == KIB else None, tekrar)
            os.remove(dosya)
    finally:
        for surec in surecler:
            surec.terminate()
            surec.wait()
        shutil.rmtree(dizin)

    print(f"Machine: {makine()}. Median of {tekrar} runs after one warm-up, tools interleaved.\n")
    print("| plugin | tool | median wall time | peak RSS | time / imzala | RSS / imzala |")
    print("|---|---|---:|---:|---:|---:|")
    for boyut, olcum in sonuclar.items():
        ref_sure, ref_bellek = olcum["imzala"]
        for ad, (sure, bellek) in olcum.items():
            print(f"| {boyut_adi(boyut)} | {ad} | {sure_metni(sure)} | {bellek / 1024:.1f} MiB "
                  f"| {sure / ref_sure:.2f}x | {bellek / ref_bellek:.2f}x |")
    if eksik:
        print(f"\nNot installed, not measured: {', '.join(eksik)} "
              f"(apt-get install {' '.join(eksik)}).")

    print("\nTargets:")
    en_buyuk = max(sonuclar)
    if "openssl dgst -sha256" in sonuclar[en_buyuk]:
        oran = sonuclar[en_buyuk]["imzala"][0] / sonuclar[en_buyuk]["openssl dgst -sha256"][0]
        karar = ("met" if oran <= 0.8 else "missed") if en_buyuk == GIB else "set for 1 GiB"
        print(f"- {boyut_adi(en_buyuk)}: imzala at {oran:.2f}x the wall time of openssl dgst "
              f"-sha256 (target <= 0.80x): {karar}")
    tepe = max(o["imzala"][1] for o in sonuclar.values()) / 1024
    print(f"- peak RSS of imzala at any size: {tepe:.1f} MiB (target <= 8 MiB): "
          f"{'met' if tepe <= 8 else 'missed'}")
    if "empty C program" in sonuclar.get(KIB, {}):
        oran = sonuclar[KIB]["imzala"][0] / sonuclar[KIB]["empty C program"][0]
        print(f"- 1 KiB: imzala at {oran:.2f}x the start-up of an empty C program (target <= 2x): "
              f"{'met' if oran <= 2 else 'missed'}")


if __name__ == "__main__":
    main()
