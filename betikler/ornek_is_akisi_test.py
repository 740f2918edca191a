#!/usr/bin/env python3
"""Reads the GitHub Actions recipes (ornekler/*.yml) for the promises their scripts make, as far as
they can be read without running them: PowerShell does not run under wine, and GitHub's runners
are not here.

- The first step names every empty setting the job reads from secrets or variables, before any
  tool runs (Windows PowerShell 5.1 drops an empty argument, and the options after it shift).
  A bash step of that kind runs here, traced, with each setting left empty in turn.
- Every native program a PowerShell step starts is followed at once by a check of $LASTEXITCODE
  against 0, which a crash status (negative) fails too; no step tests "if errorlevel".
- signtool is searched for, never called by its bare name, and a missing one is said.
- The secret is read by no PowerShell line but the first step's test that it is not empty, behind
  a trace turned off; the step that signs runs the installed command (imzala-ci, imzala-ci.cmd),
  never a copy from the documentation, with the version taken from the tag and the store
  description given, and uploads the description's signature too. No version is written out
  anywhere in a workflow, comments included: every tag would sign it.
- With the tools given, the Linux workflow's signing step runs here as the runner runs it, with
  imzala-ci on PATH: the tag's version signed, the description signed, and a plugin without a
  description (ACIKLAMA empty or deleted) signed without one; then with the key in OpenSSH's
  agent among others, and on a SoftHSM2 token with the tools that load a module (those of the
  Debian package), each set up only by the settings its comment names, as GitHub gives every
  other setting: empty.
- The Linux install step, with its downloads from files here and sudo a stand-in that records
  what it is asked: the tarball onto PATH, or for a token the Debian package through apt-get.

    ornek_is_akisi_test.py ORNEKLER_DIR [IMZALA DOGRULA [IMZALA_DINAMIK DOGRULA_DINAMIK]]
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import yaml

hatalar = []


def hata(ileti):
    hatalar.append(ileti)
    print(f"ornek_is_akisi_test: HATA: {ileti}", file=sys.stderr)


AYAR = re.compile(r"\$\{\{\s*(secrets|vars)\.([A-Z0-9_]+)\s*\}\}")
NATIVE = re.compile(r"^\s*(?:\$\w+\s*=\s*)?(?:&\s*\$\w+|[\w.-]+\.(?:exe|cmd)|icacls)(?:\s|$)")
GIZLI = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
ACIK = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="
# Read by the step that signs, never needed: a token may take its PIN from a file instead.
ISTEGE_BAGLI = {"IMZALA_PKCS11_PIN"}
# The settings each variant's comment names, as the Linux workflow's first step checks them.
DEGISKELER = {
    "gizli anahtar": {"IMZALA_ANAHTAR": GIZLI, "IMZALA_TARBALL_URL": "u", "IMZALA_TARBALL_SHA256": "s"},
    "ajan": {"IMZALA_ANAHTAR_YERI": "ssh-agent:", "IMZALA_TARBALL_URL": "u",
             "IMZALA_TARBALL_SHA256": "s"},
    "belirtec": {"IMZALA_ANAHTAR_YERI": "pkcs11:token=imzala;object=eklenti", "IMZALA_DEB_URL": "u",
                 "IMZALA_DEB_SHA256": "s"},
}


def adimlar(akis):
    (is_,) = akis["jobs"].values()
    return is_, is_["steps"]


def ayar_denetimi(dosya, akis):
    """The first step gets every setting the job reads, unless the step reading it is optional,
    and names each of its variables in its script."""
    is_, steps = adimlar(akis)
    ilk = steps[0]
    if "run" not in ilk or "uses" in ilk:
        hata(f"{dosya}: ilk adim ayarlari denetlemiyor: {ilk}")
        return
    okunan = set()
    for adim in [is_] + [a for a in steps if "if" not in a]:
        for deger in (adim.get("env") or {}).values():
            okunan.update(ad for _, ad in AYAR.findall(str(deger)))
    ilk_ortam = ilk.get("env") or {}
    verilen = {ad for deger in ilk_ortam.values() for _, ad in AYAR.findall(str(deger))}
    for ad in sorted(okunan - verilen - ISTEGE_BAGLI):
        hata(f"{dosya}: ilk adim {ad} ayarini denetlemiyor")
    adlar = set(re.findall(r"\b[A-Z][A-Z0-9_]{2,}\b", ilk["run"]))
    for ad in sorted((set(ilk_ortam) | set(is_.get("env") or {})) - adlar):
        hata(f"{dosya}: ilk adim {ad} degiskenini denetlemiyor")
    # Each variant the comment offers must get past the check: the key as the secret or as where
    # it is, and the PIN to the step that signs.
    for ad in ("IMZALA_ANAHTAR", "IMZALA_ANAHTAR_YERI"):
        if ad not in ilk_ortam:
            hata(f"{dosya}: ilk adim {ad} ayarini almiyor")
    imzalayan = [a for a in steps[1:] if "IMZALA_ANAHTAR" in (a.get("env") or {})]
    for adim in imzalayan:
        for ad in ("IMZALA_ANAHTAR_YERI", "IMZALA_PKCS11_PIN"):
            if ad not in (adim.get("env") or {}):
                hata(f"{dosya}: {adim.get('name', '?')}: {ad} verilmiyor")


def powershell_denetimi(dosya, akis):
    _, steps = adimlar(akis)
    for adim in steps:
        betik = adim.get("run", "")
        ad = adim.get("name", adim.get("uses", "?"))
        satirlar = [s for s in betik.splitlines() if s.strip() and not s.strip().startswith("#")]
        for i, satir in enumerate(satirlar):
            if NATIVE.match(satir):
                sonraki = satirlar[i + 1] if i + 1 < len(satirlar) else ""
                if not re.search(r"\$LASTEXITCODE\s+-ne\s+0\b.*throw", sonraki):
                    hata(f"{dosya}: {ad}: durumu denetlenmeyen program: {satir.strip()}")
            if re.match(r"^\s*signtool\b", satir):
                hata(f"{dosya}: {ad}: signtool adiyla cagriliyor, aranmiyor")
            if re.search(r"errorlevel", satir, re.I):
                hata(f"{dosya}: {ad}: errorlevel ile denetim: {satir.strip()}")
        if "signtool" in betik:
            if not re.search(r"Windows Kits", betik) or not re.search(r"throw '[^']*signtool[^']*bulunamadi", betik):
                hata(f"{dosya}: {ad}: signtool aranmiyor ya da yoklugu soylenmiyor")
        if "IMZALA_ANAHTAR" in (adim.get("env") or {}):
            okuyan = [i for i, s in enumerate(satirlar)
                      if "$env:IMZALA_ANAHTAR" in s or "GetEnvironmentVariable" in s]
            if okuyan and not any("Set-PSDebug -Off" in s for s in satirlar[: okuyan[0]]):
                hata(f"{dosya}: {ad}: gizli anahtar izi kapatmadan okunuyor")
            for i in okuyan:
                s = satirlar[i]
                if "[string]::IsNullOrEmpty([Environment]::GetEnvironmentVariable($_))" not in s:
                    hata(f"{dosya}: {ad}: gizli anahtar baska bir yerde okunuyor: {s.strip()}")


def imzalama_denetimi(dosya, akis):
    """Every step given the secret, but the first one that names empty settings, signs with the
    installed command, with the tag's version and the description."""
    is_, steps = adimlar(akis)
    imzalayan = [a for a in steps[1:] if "IMZALA_ANAHTAR" in (a.get("env") or {})]
    if not imzalayan:
        hata(f"{dosya}: gizli anahtari alan bir imzalama adimi yok")
    for adim in imzalayan:
        ad = adim.get("name", "?")
        betik = adim.get("run", "")
        satirlar = [s for s in betik.splitlines() if s.strip() and not s.strip().startswith("#")]
        if not any(re.search(r"(^|[\s;])imzala-ci(\.cmd)?(\s|$)", s) for s in satirlar):
            hata(f"{dosya}: {ad}: kurulan imzala-ci komutunu calistirmiyor")
        if re.search(r"share/doc|examples|ornekler|\.sh\b", betik):
            hata(f"{dosya}: {ad}: belgelerdeki bir kopyayi calistiriyor: {betik}")
        if not re.search(r"SURUM\W.*GITHUB_REF_NAME", betik):
            hata(f"{dosya}: {ad}: SURUM etiketten alinmiyor")
        ortam = dict(is_.get("env") or {}, **(adim.get("env") or {}))
        for ayar in ("ACIKLAMA", "ACIKLAMA_IMZA"):
            if not ortam.get(ayar):
                hata(f"{dosya}: {ad}: {ayar} verilmiyor: aciklama imzalanmiyor")
        yuklenen = [a for a in steps if "upload-artifact" in a.get("uses", "")]
        imza = str(ortam.get("ACIKLAMA_IMZA", "")).replace("\\", "/")
        if imza and not any(imza in str(a.get("with", {}).get("path", "")) for a in yuklenen):
            hata(f"{dosya}: aciklama imzasi {imza} yuklenmiyor")


def surum_yazilmamis(dosya, metin):
    """A version written out would be signed by every tag."""
    for satir in metin.splitlines():
        if re.search(r"(?<![\w.])\d+\.\d+\.\d+(?![\w.])", satir):
            hata(f"{dosya}: yazili bir surum: {satir.strip()}")


def ortam_kur(calisma, imzala, dogrula):
    """A folder with imzala-ci and the tools on PATH, as the tarball or the package gives them."""
    kok = Path(__file__).resolve().parent.parent
    yol = calisma / "yol"
    yol.mkdir()
    shutil.copy(kok / "ornekler" / "imzala-ci.sh", yol / "imzala-ci")
    (yol / "imzala-ci").chmod(0o755)
    (yol / "imzala").symlink_to(Path(imzala).resolve())
    (yol / "dogrula").symlink_to(Path(dogrula).resolve())
    (calisma / "runner").mkdir()
    return {"PATH": f"{yol}:/usr/bin:/bin", "GITHUB_REF_NAME": "v2.3.4", "HOME": str(calisma),
            "RUNNER_TEMP": str(calisma / "runner")}


def adimi_calistir(is_, adim, calisma, ortam, ayarlar):
    """The step's script under the job's shell, each ${{ }} setting as ayarlar gives it or, as
    GitHub gives a setting nobody made, empty."""
    kabuk = is_.get("defaults", {}).get("run", {}).get("shell", "bash -e {0}")
    betik = calisma / "adim.sh"
    betik.write_text(adim["run"])
    ortam = dict(ortam)
    for ad, deger in dict(is_.get("env") or {}, **adim["env"]).items():
        ortam[ad] = AYAR.sub(lambda m: ayarlar.get(m.group(2), ""), str(deger))
    komut = [k.replace("{0}", str(betik)) for k in kabuk.split()]
    return subprocess.run(komut, env=ortam, cwd=calisma, capture_output=True, text=True), ortam


def girdileri_yaz(calisma, ortam):
    for ad in ("DOSYA", "ACIKLAMA"):
        if ortam.get(ad):
            (calisma / ortam[ad]).parent.mkdir(parents=True, exist_ok=True)
            (calisma / ortam[ad]).write_text('{"baslik": "Ornek"}\n' if ad == "ACIKLAMA" else "MZ\n")


def imzalama_adimi(is_, steps):
    return next((a for a in steps[1:] if "IMZALA_ANAHTAR" in (a.get("env") or {})), None)


def linux_imzalama_adimi(dosya, akis, imzala, dogrula):
    """The Linux signing step runs as the runner runs it, with imzala-ci and the tools on PATH and
    the tag v2.3.4: as written, with ACIKLAMA empty, and with ACIKLAMA deleted."""
    is_, steps = adimlar(akis)
    adim = imzalama_adimi(is_, steps)
    if adim is None:
        return
    for durum in ("yazildigi gibi", "ACIKLAMA bos", "ACIKLAMA silinmis"):
        calisma = Path(tempfile.mkdtemp())
        ortam = ortam_kur(calisma, imzala, dogrula)
        ayarlar = {"IMZALA_ANAHTAR": GIZLI, "IMZALA_ACIK": ACIK}
        if durum != "yazildigi gibi":
            adim = dict(adim, env=dict(adim["env"]))
            if durum == "ACIKLAMA bos":
                adim["env"]["ACIKLAMA"] = ""
            else:
                del adim["env"]["ACIKLAMA"]
        ortam_on = dict(ortam)
        for ad, deger in adim["env"].items():
            ortam_on[ad] = deger
        girdileri_yaz(calisma, ortam_on)
        sonuc, ortam = adimi_calistir(is_, adim, calisma, ortam, ayarlar)
        cikti = sonuc.stdout + sonuc.stderr
        if sonuc.returncode != 0:
            hata(f"{dosya}: imzalama adimi, {durum}: durum {sonuc.returncode}: {cikti}")
        if 'surum "2.3.4"' not in cikti:
            hata(f"{dosya}: imzalama adimi, {durum}: etiketin surumu imzalanmadi: {cikti}")
        imza = calisma / ortam["ACIKLAMA_IMZA"]
        if imza.exists() != (durum == "yazildigi gibi"):
            hata(f"{dosya}: imzalama adimi, {durum}: aciklama imzasi {'yok' if durum == 'yazildigi gibi' else 'var'}")
        if GIZLI in cikti:
            hata(f"{dosya}: imzalama adimi, {durum}: gizli anahtar gunlukte")
        shutil.rmtree(calisma)
        adim = imzalama_adimi(is_, steps)


def linux_yer_adimlari(dosya, akis, imzala, dogrula, imzala_dinamik, dogrula_dinamik):
    """The signing step with no secret: the key in OpenSSH's agent between two others, put there by
    dogrula -openssh | ssh-add -, and a key made on a SoftHSM2 token with its PIN in the secret,
    signed by the tools that load a module."""
    is_, steps = adimlar(akis)
    adim = imzalama_adimi(is_, steps)
    if adim is None:
        return
    # The agent.
    calisma = Path(tempfile.mkdtemp())
    ortam = ortam_kur(calisma, imzala, dogrula)
    soket = calisma / "ajan.sock"
    ajan = subprocess.Popen(["ssh-agent", "-D", "-a", str(soket)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if soket.exists():
                break
            time.sleep(0.05)
        ajan_ortami = dict(os.environ, SSH_AUTH_SOCK=str(soket))
        (calisma / "k.key").write_text(GIZLI + "\n")
        for ad in ("bir", "iki"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", ad, "-f",
                            str(calisma / ad)], check=True)
        subprocess.run(["ssh-add", "-q", str(calisma / "bir")], env=ajan_ortami, check=True,
                       capture_output=True)
        boru = subprocess.run([dogrula, "-key", str(calisma / "k.key"), "-openssh"],
                              capture_output=True, check=True)
        subprocess.run(["ssh-add", "-q", "-"], input=boru.stdout, env=ajan_ortami, check=True,
                       capture_output=True)
        subprocess.run(["ssh-add", "-q", str(calisma / "iki")], env=ajan_ortami, check=True,
                       capture_output=True)
        ortam["SSH_AUTH_SOCK"] = str(soket)
        girdileri_yaz(calisma, adim["env"])
        sonuc, _ = adimi_calistir(is_, adim, calisma, ortam, {
            "IMZALA_ANAHTAR_YERI": "ssh-agent:", "IMZALA_ACIK": ACIK})
        cikti = sonuc.stdout + sonuc.stderr
        if sonuc.returncode != 0 or 'surum "2.3.4"' not in cikti:
            hata(f"{dosya}: imzalama adimi, ajan: durum {sonuc.returncode}: {cikti}")
    finally:
        ajan.terminate()
        ajan.wait()
        shutil.rmtree(calisma)

    # The token.
    calisma = Path(tempfile.mkdtemp())
    ortam = ortam_kur(calisma, imzala_dinamik, dogrula_dinamik)
    (calisma / "jetonlar").mkdir()
    (calisma / "softhsm2.conf").write_text(f"directories.tokendir = {calisma / 'jetonlar'}\n"
                                           "objectstore.backend = file\nlog.level = ERROR\n")
    ortam["SOFTHSM2_CONF"] = str(calisma / "softhsm2.conf")
    # The module's own leaks are not the tools': a sanitized build is told to leave them out,
    # the path quoted, as the options are split at spaces.
    kok = Path(__file__).resolve().parent.parent
    ortam["LSAN_OPTIONS"] = f"suppressions=\"{kok / 'testler' / 'softhsm_sizintilari.txt'}\""
    try:
        subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", "imzala", "--so-pin",
                        "5678", "--pin", "1234"], env=dict(os.environ, **ortam), check=True,
                       capture_output=True)
        uret = subprocess.run([imzala_dinamik, "-uret", DEGISKELER["belirtec"]["IMZALA_ANAHTAR_YERI"]],
                              env=dict(ortam, IMZALA_PKCS11_PIN="1234"), capture_output=True,
                              text=True)
        if uret.returncode != 0:
            hata(f"{dosya}: belirtecte anahtar uretilmedi: {uret.stderr}")
            return
        girdileri_yaz(calisma, adim["env"])
        sonuc, _ = adimi_calistir(is_, adim, calisma, ortam, {
            "IMZALA_ANAHTAR_YERI": DEGISKELER["belirtec"]["IMZALA_ANAHTAR_YERI"],
            "IMZALA_PKCS11_PIN": "1234", "IMZALA_ACIK": uret.stdout.strip()})
        cikti = sonuc.stdout + sonuc.stderr
        if sonuc.returncode != 0 or 'surum "2.3.4"' not in cikti:
            hata(f"{dosya}: imzalama adimi, belirtec: durum {sonuc.returncode}: {cikti}")
        if "1234" in cikti:
            hata(f"{dosya}: imzalama adimi, belirtec: PIN gunlukte")
    finally:
        shutil.rmtree(calisma)


def linux_kurulum_adimi(dosya, akis):
    """The install step with its downloads from files here and sudo a stand-in that records its
    arguments: the tarball's bin/ onto PATH, and for a token the package through apt-get."""
    is_, steps = adimlar(akis)
    adim = next((a for a in steps if a.get("name") == "Install imzala"), None)
    if adim is None:
        hata(f"{dosya}: kurulum adimi yok")
        return
    for durum, yer in (("gizli anahtar", ""), ("ajan", "ssh-agent:"),
                       ("belirtec", DEGISKELER["belirtec"]["IMZALA_ANAHTAR_YERI"])):
        calisma = Path(tempfile.mkdtemp())
        (calisma / "runner").mkdir()
        (calisma / "sahte").mkdir()
        (calisma / "sahte" / "sudo").write_text('#!/bin/sh\necho "$*" >>"$SUDO_GUNLUGU"\n')
        (calisma / "sahte" / "sudo").chmod(0o755)
        (calisma / "imzala-x" / "bin").mkdir(parents=True)
        (calisma / "imzala-x" / "bin" / "imzala-ci").write_text("")
        subprocess.run(["tar", "-C", str(calisma), "-czf", str(calisma / "paket.tar.gz"), "imzala-x"],
                       check=True)
        (calisma / "paket.deb").write_bytes(b"!<arch>\n")
        ozet = lambda ad: hashlib.sha256((calisma / ad).read_bytes()).hexdigest()
        ayarlar = {"IMZALA_TARBALL_URL": f"file://{calisma}/paket.tar.gz",
                   "IMZALA_TARBALL_SHA256": ozet("paket.tar.gz"),
                   "IMZALA_DEB_URL": f"file://{calisma}/paket.deb", "IMZALA_DEB_SHA256": ozet("paket.deb"),
                   "IMZALA_ANAHTAR_YERI": yer}
        ortam = {"PATH": f"{calisma / 'sahte'}:/usr/bin:/bin", "HOME": str(calisma),
                 "RUNNER_TEMP": str(calisma / "runner"), "GITHUB_PATH": str(calisma / "github_path"),
                 "SUDO_GUNLUGU": str(calisma / "sudo.txt")}
        sonuc, _ = adimi_calistir(is_, adim, calisma, ortam, ayarlar)
        if sonuc.returncode != 0:
            hata(f"{dosya}: kurulum, {durum}: durum {sonuc.returncode}: {sonuc.stdout}{sonuc.stderr}")
        sudo = (calisma / "sudo.txt").read_text() if (calisma / "sudo.txt").exists() else ""
        yol = (calisma / "github_path").read_text() if (calisma / "github_path").exists() else ""
        if durum == "belirtec":
            if f"apt-get install -y {calisma}/runner/imzala.deb" not in sudo or yol:
                hata(f"{dosya}: kurulum, belirtec: paket kurulmadi: sudo {sudo!r}, PATH {yol!r}")
        elif sudo or not (Path(yol.strip()) / "imzala-ci").exists():
            hata(f"{dosya}: kurulum, {durum}: tarball PATH'e girmedi: sudo {sudo!r}, PATH {yol!r}")
        shutil.rmtree(calisma)


def bash_ayar_adimi(dosya, akis):
    """A bash step of settings runs here as the runner runs it, traced, for each variant its
    comment offers, with every other setting empty as GitHub gives it: all of the variant's
    settings given and the status 0, each of them left empty in turn and the status 1 with the
    setting named, and the secret never in the trace. Both the secret and a key location are
    refused."""
    is_, steps = adimlar(akis)
    kabuk = is_.get("defaults", {}).get("run", {}).get("shell", "bash -e {0}")
    ilk = steps[0]
    if not kabuk.startswith("bash") or "run" not in ilk:
        return
    betik = Path(tempfile.mkdtemp()) / "adim.sh"
    betik.write_text(ilk["run"])
    komut = [k.replace("{0}", str(betik)) for k in kabuk.split()]
    komut.insert(len(komut) - 1, "-x")
    bos_ortam = {ad: "" for ad in (ilk.get("env") or {})}

    def calistir(ortam):
        sonuc = subprocess.run(komut, env=dict(bos_ortam, PATH="/usr/bin:/bin", **ortam),
                               capture_output=True, text=True)
        if GIZLI in sonuc.stdout + sonuc.stderr:
            hata(f"{dosya}: ilk adimin izinde gizli anahtar var")
        return sonuc

    for degisken, ayarlar in DEGISKELER.items():
        tam = dict(ayarlar, IMZALA_ACIK=ACIK)
        for ad in tam:
            if ad not in bos_ortam:
                hata(f"{dosya}: ilk adim {degisken} icin {ad} ayarini almiyor")
        sonuc = calistir(tam)
        if sonuc.returncode != 0:
            hata(f"{dosya}: ilk adim, {degisken}: durum {sonuc.returncode}: {sonuc.stderr}")
        for bos in tam:
            sonuc = calistir(dict(tam, **{bos: ""}))
            # Without where the key is, the secret is what is missing.
            adi = "IMZALA_ANAHTAR" if bos == "IMZALA_ANAHTAR_YERI" else bos
            if sonuc.returncode != 1:
                hata(f"{dosya}: ilk adim, {degisken}, bos {bos}: durum {sonuc.returncode}")
            if not re.search(rf"^hata: {adi} bos", sonuc.stderr, re.M):
                hata(f"{dosya}: ilk adim, {degisken}, bos {bos}: {adi} adiyla soylenmiyor: {sonuc.stderr}")
    sonuc = calistir(dict(DEGISKELER["gizli anahtar"], IMZALA_ACIK=ACIK,
                          IMZALA_ANAHTAR_YERI="ssh-agent:"))
    if sonuc.returncode != 1 or "birlikte verildi" not in sonuc.stderr:
        hata(f"{dosya}: ilk adim iki anahtar ayarini birlikte kabul ediyor: {sonuc.stderr}")


def main():
    dizin = Path(sys.argv[1])
    araclar = sys.argv[2:4]
    dinamik = sys.argv[4:6] or araclar
    for dosya in sorted(dizin.glob("*.yml")):
        metin = dosya.read_text()
        akis = yaml.safe_load(metin)
        ayar_denetimi(dosya.name, akis)
        bash_ayar_adimi(dosya.name, akis)
        imzalama_denetimi(dosya.name, akis)
        surum_yazilmamis(dosya.name, metin)
        if "windows" in dosya.name:
            powershell_denetimi(dosya.name, akis)
        else:
            linux_kurulum_adimi(dosya.name, akis)
            if len(araclar) == 2:
                linux_imzalama_adimi(dosya.name, akis, *araclar)
                linux_yer_adimlari(dosya.name, akis, *araclar, *dinamik)
    if hatalar:
        print(f"ornek_is_akisi_test: {len(hatalar)} hata", file=sys.stderr)
        return 1
    print("ornek_is_akisi_test: tamam")
    return 0


if __name__ == "__main__":
    sys.exit(main())
