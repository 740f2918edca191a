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
- The secret is read only to be written to the key file and to test that it is not empty, in steps
  that turn a trace off first; the key's public key (dogrula -key) is compared with the host's
  before imzala signs, and a mismatch says the secret is not the host key's.

    ornek_is_akisi_test.py ORNEKLER_DIR
"""
import re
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
NATIVE = re.compile(r"^\s*(?:\$\w+\s*=\s*)?(?:&\s*\$\w+|[\w.-]+\.exe|icacls)\s")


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
            if not okuyan or not any("Set-PSDebug -Off" in s for s in satirlar[: okuyan[0]]):
                hata(f"{dosya}: {ad}: gizli anahtar izi kapatmadan okunuyor")
            for i in okuyan:
                s = satirlar[i]
                izinli = ("[IO.File]::WriteAllText(" in s or re.search(r"\$env:IMZALA_ANAHTAR = \$null", s)
                          or "[string]::IsNullOrEmpty([Environment]::GetEnvironmentVariable($_))" in s)
                if not izinli:
                    hata(f"{dosya}: {ad}: gizli anahtar baska bir yerde okunuyor: {s.strip()}")
        if re.search(r"^\s*imzala\.exe\b", betik, re.M):
            imza = next(i for i, s in enumerate(satirlar) if re.match(r"^\s*imzala\.exe\b", s))
            acik = [i for i, s in enumerate(satirlar[:imza]) if re.search(r"dogrula\.exe -key\b", s)]
            karsilastirma = [i for i, s in enumerate(satirlar[:imza])
                             if "-cne $env:IMZALA_ACIK" in s]
            mesaj = [s for s in satirlar[:imza] if "gizli anahtari degil" in s and "throw" in s]
            if not acik or not karsilastirma or not mesaj:
                hata(f"{dosya}: {ad}: imzalamadan once gizli anahtar sunucunun acik anahtariyla karsilastirilmiyor")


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
    gizli = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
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
    for dosya in sorted(dizin.glob("*.yml")):
        akis = yaml.safe_load(dosya.read_text())
        ayar_denetimi(dosya.name, akis)
        bash_ayar_adimi(dosya.name, akis)
        if "windows" in dosya.name:
            powershell_denetimi(dosya.name, akis)
    if hatalar:
        print(f"ornek_is_akisi_test: {len(hatalar)} hata", file=sys.stderr)
        return 1
    print("ornek_is_akisi_test: tamam")
    return 0


if __name__ == "__main__":
    sys.exit(main())
