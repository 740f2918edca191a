#!/usr/bin/env python3
"""Runs the key-location examples of README.md, imzala(1) and dogrula(1) as a user pastes them: each block
in a fresh folder, in bash -e on a terminal of its own, with the tools on PATH, and each prompt
answered as a person would type (the PIN, a passphrase). SoftHSM2's configuration names a token
folder in the case's folder; the agent is the one the block starts, or, for the block that puts a
key file's key into an agent, one started first.

- The token block and the agent block end with dogrula's "manifest dogru".
- dogrula(1)'s block that keeps the key file's key encrypted at rest, followed by the signature
  its text then names, signs the manifest the key file signs, byte for byte, and leaves the
  file encrypted: ssh-keygen reads nothing from it without the passphrase.

    anahtar_ornekleri_test.py README.md imzala.1 dogrula.1 IMZALA DOGRULA
  IMZALA and DOGRULA load PKCS#11 modules (a static build's dynamic twins).
"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PIN = "123456"
PAROLA = "uzun bir parola"
ANAHTAR = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
ACIK = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="
KOK = Path(__file__).resolve().parent.parent
hatalar = []


def hata(ileti):
    hatalar.append(ileti)
    print(f"anahtar_ornekleri_test: HATA: {ileti}", file=sys.stderr)


def readme_bloklari(yol):
    metin = Path(yol).read_text()
    bolum = re.search(r"^## Keep the key on a token or in an agent\n(.*?)^## ", metin, re.S | re.M)
    if not bolum:
        hata(f"{yol}: anahtar yerleri bolumu yok")
        return []
    return re.findall(r"^```sh\n(.*?)^```", bolum.group(1), re.S | re.M)


def sayfa_bloklari(yol, bolum_adi, iz):
    """The literal blocks of a page's section that hold iz, unescaped."""
    metin = Path(yol).read_text()
    bolum = re.search(rf"^\.Sh {bolum_adi}\n(.*?)^\.Sh ", metin, re.S | re.M)
    if not bolum:
        hata(f"{yol}: {bolum_adi} yok")
        return []
    bloklar = re.findall(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed", bolum.group(1), re.S | re.M)
    return [b.replace("\\e", "\\").replace("\\&", "") for b in bloklar if iz(b)]


def terminalde(betik, dizin, ortam):
    """bash -e runs betik on a new terminal; each prompt is answered once. The status and what the
    terminal showed; a run past two minutes is killed."""
    pid, ana = pty.fork()
    if pid == 0:
        os.chdir(dizin)
        os.execve("/bin/bash", ["bash", "-e", "-c", betik], ortam)
    cikti = b""
    cevaplanan = 0
    son = time.monotonic() + 120
    while time.monotonic() < son:
        hazir, _, _ = select.select([ana], [], [], 0.2)
        if hazir:
            try:
                parca = os.read(ana, 4096)
            except OSError:
                break
            if not parca:
                break
            cikti += parca
        kalan = cikti[cevaplanan:].decode(errors="replace")
        istem = re.search(r"(PIN[^\n]*|[Pp]assphrase[^\n]*): ?$", kalan)
        if istem:
            cevap = PIN if istem.group(1).startswith("PIN") else PAROLA
            os.write(ana, (cevap + "\n").encode())
            cevaplanan = len(cikti)
    else:
        os.kill(pid, signal.SIGKILL)
        hata(f"iki dakikada bitmedi: {cikti.decode(errors='replace')}")
    _, durum = os.waitpid(pid, 0)
    os.close(ana)
    return os.waitstatus_to_exitcode(durum), cikti.decode(errors="replace")


def calistir(ad, blok, imzala, dogrula):
    with tempfile.TemporaryDirectory() as gecici:
        dizin = Path(gecici)
        araclar = dizin / "araclar"
        araclar.mkdir()
        (araclar / "imzala").symlink_to(Path(imzala).resolve())
        (araclar / "dogrula").symlink_to(Path(dogrula).resolve())
        (dizin / "eklenti.exe").write_text("MZ ornek eklenti\n")
        (dizin / "jetonlar").mkdir()
        (dizin / "softhsm2.conf").write_text(f"directories.tokendir = {dizin / 'jetonlar'}\n"
                                             "objectstore.backend = file\nlog.level = ERROR\n")
        ortam = {ad_: d for ad_, d in os.environ.items()
                 if ad_ not in ("SSH_AUTH_SOCK", "SSH_AGENT_PID", "SSH_ASKPASS", "DISPLAY",
                                "IMZALA_PKCS11_PIN")}
        ortam.update(PATH=f"{araclar}:{ortam.get('PATH', '/usr/bin:/bin')}", HOME=str(dizin),
                     SOFTHSM2_CONF=str(dizin / "softhsm2.conf"), LC_ALL="C.UTF-8")
        # The module's own leaks are not the tools': a sanitized build is told to leave them out,
        # the path quoted, as the options are split at spaces.
        ortam["LSAN_OPTIONS"] = f"suppressions=\"{KOK / 'testler' / 'softhsm_sizintilari.txt'}\""
        betik = blok
        kalici = "-openssh >" in blok
        if kalici:
            # A key file the host trusts, its public key, an agent to load it into.
            (dizin / "anahtar.key").write_text(ANAHTAR)
            (dizin / "anahtar.key").chmod(0o600)
            subprocess.run([imzala, "-key", "anahtar.key", "-eklenti", "ornek", "-surum", "1.2.0",
                            "-dosya", "eklenti.exe", "-cikti", "beklenen.json"], cwd=dizin,
                           check=True, capture_output=True)
            betik = (f'acik={ACIK}\neval "$(ssh-agent -s)" >/dev/null\n' + blok +
                     'imzala -key "ssh-agent:$acik" -eklenti ornek -surum 1.2.0 -dosya eklenti.exe'
                     ' -cikti manifest.json\n')
        # The agent a block started goes with it.
        betik += '\n[ -z "${SSH_AGENT_PID:-}" ] || kill "$SSH_AGENT_PID"\n'
        durum, cikti = terminalde(betik, dizin, ortam)
        if durum != 0:
            hata(f"{ad}: durum {durum}:\n{cikti}")
            return
        if kalici:
            if (dizin / "manifest.json").read_bytes() != (dizin / "beklenen.json").read_bytes():
                hata(f"{ad}: ajanin manifesti anahtar dosyasininkinden farkli")
            y = subprocess.run(["ssh-keygen", "-y", "-P", "", "-f", "imzala_ed25519"], cwd=dizin,
                               capture_output=True, stdin=subprocess.DEVNULL)
            if y.returncode == 0:
                hata(f"{ad}: imzala_ed25519 parolasiz okunuyor: sifreli degil")
        elif not re.search(r"^manifest dogru: eklenti \"ornek\"", cikti, re.M):
            hata(f"{ad}: dogrula manifesti dogrulamadi:\n{cikti}")


def main():
    if len(sys.argv) != 6:
        sys.exit(f"kullanim: {sys.argv[0]} README.md imzala.1 dogrula.1 IMZALA DOGRULA")
    readme, imzala_sayfasi, dogrula_sayfasi = sys.argv[1:4]
    imzala, dogrula = (str(Path(a).resolve()) for a in sys.argv[4:])
    bloklar = [(f"README.md {i + 1}. blok", b) for i, b in enumerate(readme_bloklari(readme))]
    bloklar += [(f"imzala.1 {i + 1}. blok", b)
                for i, b in enumerate(sayfa_bloklari(imzala_sayfasi, "KEY LOCATIONS", lambda b: True))]
    bloklar += [(f"dogrula.1 {i + 1}. blok", b)
                for i, b in enumerate(sayfa_bloklari(dogrula_sayfasi, "DESCRIPTION",
                                                     lambda b: "-openssh >" in b))]
    for kaynak, tur, iz in (("README.md", "belirtec", "softhsm2-util --init-token"),
                            ("README.md", "ajan", "ssh-agent -s"),
                            ("imzala.1", "belirtec", "softhsm2-util --init-token"),
                            ("imzala.1", "ajan", "ssh-agent -s"),
                            ("dogrula.1", "kalici", "-openssh >")):
        if not any(ad.startswith(kaynak) and iz in b for ad, b in bloklar):
            hata(f"{kaynak}: {tur} ornegi yok")
    for ad, blok in bloklar:
        calistir(ad, blok, imzala, dogrula)
    if hatalar:
        print(f"anahtar_ornekleri_test: {len(hatalar)} hata", file=sys.stderr)
        return 1
    print(f"anahtar_ornekleri_test: {len(bloklar)} blok tamam")
    return 0


if __name__ == "__main__":
    sys.exit(main())
