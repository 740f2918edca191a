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
  description (ACIKLAMA empty or deleted) signed without one.

    ornek_is_akisi_test.py ORNEKLER_DIR [IMZALA DOGRULA]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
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
    for ad in sorted(okunan - verilen):
        hata(f"{dosya}: ilk adim {ad} ayarini denetlemiyor")
    adlar = set(re.findall(r"\b[A-Z][A-Z0-9_]{2,}\b", ilk["run"]))
    for ad in sorted((set(ilk_ortam) | set(is_.get("env") or {})) - adlar):
        hata(f"{dosya}: ilk adim {ad} degiskenini denetlemiyor")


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


def linux_imzalama_adimi(dosya, akis, imzala, dogrula):
    """The Linux signing step runs as the runner runs it, with imzala-ci and the tools on PATH and
    the tag v2.3.4: as written, with ACIKLAMA empty, and with ACIKLAMA deleted."""
    is_, steps = adimlar(akis)
    kabuk = is_.get("defaults", {}).get("run", {}).get("shell", "bash -e {0}")
    adim = next((a for a in steps[1:] if "IMZALA_ANAHTAR" in (a.get("env") or {})), None)
    if adim is None:
        return
    kok = Path(__file__).resolve().parent.parent
    for durum in ("yazildigi gibi", "ACIKLAMA bos", "ACIKLAMA silinmis"):
        calisma = Path(tempfile.mkdtemp())
        yol = calisma / "yol"
        yol.mkdir()
        shutil.copy(kok / "ornekler" / "imzala-ci.sh", yol / "imzala-ci")
        (yol / "imzala-ci").chmod(0o755)
        (yol / "imzala").symlink_to(Path(imzala).resolve())
        (yol / "dogrula").symlink_to(Path(dogrula).resolve())
        betik = calisma / "adim.sh"
        betik.write_text(adim["run"])
        (calisma / "runner").mkdir()
        ortam = {"PATH": f"{yol}:/usr/bin:/bin", "GITHUB_REF_NAME": "v2.3.4", "HOME": str(calisma),
                 "RUNNER_TEMP": str(calisma / "runner")}
        for ad, deger in dict(is_.get("env") or {}, **adim["env"]).items():
            ortam[ad] = AYAR.sub(lambda m: GIZLI if m.group(2) == "IMZALA_ANAHTAR" else ACIK, str(deger))
        if durum == "ACIKLAMA bos":
            ortam["ACIKLAMA"] = ""
        elif durum == "ACIKLAMA silinmis":
            del ortam["ACIKLAMA"]
        for ad in ("DOSYA", "ACIKLAMA"):
            if ortam.get(ad):
                (calisma / ortam[ad]).parent.mkdir(parents=True, exist_ok=True)
                (calisma / ortam[ad]).write_text('{"baslik": "Ornek"}\n' if ad == "ACIKLAMA" else "MZ\n")
        komut = [k.replace("{0}", str(betik)) for k in kabuk.split()]
        sonuc = subprocess.run(komut, env=ortam, cwd=calisma, capture_output=True, text=True)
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


def bash_ayar_adimi(dosya, akis):
    """A bash step of settings runs here as the runner runs it, traced: each empty setting named
    and the status 1, all of them given and the status 0, and the secret never in the trace."""
    is_, steps = adimlar(akis)
    kabuk = is_.get("defaults", {}).get("run", {}).get("shell", "bash -e {0}")
    ilk = steps[0]
    if not kabuk.startswith("bash") or "run" not in ilk:
        return
    betik = Path(tempfile.mkdtemp()) / "adim.sh"
    betik.write_text(ilk["run"])
    komut = [k.replace("{0}", str(betik)) for k in kabuk.split()]
    komut.insert(len(komut) - 1, "-x")
    gizli = GIZLI
    tam = {ad: gizli if ad == "IMZALA_ANAHTAR" else "deger" for ad in (ilk.get("env") or {})}
    for bos in [None] + list(tam):
        ortam = dict(tam, PATH="/usr/bin:/bin")
        if bos:
            ortam[bos] = ""
        sonuc = subprocess.run(komut, env=ortam, capture_output=True, text=True)
        beklenen = 1 if bos else 0
        if sonuc.returncode != beklenen:
            hata(f"{dosya}: ilk adim, bos {bos}: durum {sonuc.returncode}")
        if bos and not re.search(rf"^hata: {bos} bos", sonuc.stderr, re.M):
            hata(f"{dosya}: ilk adim bos {bos} ayarini adiyla soylemiyor: {sonuc.stderr}")
        if gizli in sonuc.stdout + sonuc.stderr:
            hata(f"{dosya}: ilk adimin izinde gizli anahtar var")


def main():
    dizin = Path(sys.argv[1])
    araclar = sys.argv[2:4]
    for dosya in sorted(dizin.glob("*.yml")):
        metin = dosya.read_text()
        akis = yaml.safe_load(metin)
        ayar_denetimi(dosya.name, akis)
        bash_ayar_adimi(dosya.name, akis)
        imzalama_denetimi(dosya.name, akis)
        surum_yazilmamis(dosya.name, metin)
        if "windows" in dosya.name:
            powershell_denetimi(dosya.name, akis)
        elif len(araclar) == 2:
            linux_imzalama_adimi(dosya.name, akis, *araclar)
    if hatalar:
        print(f"ornek_is_akisi_test: {len(hatalar)} hata", file=sys.stderr)
        return 1
    print("ornek_is_akisi_test: tamam")
    return 0


if __name__ == "__main__":
    sys.exit(main())
