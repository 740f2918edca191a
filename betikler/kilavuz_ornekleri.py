#!/usr/bin/env python3
"""Runs the EXAMPLES of manual pages against built tools and compares what they print.

    kilavuz_ornekleri.py BINDIR PAGE...

The pages are rendered with mandoc; in their literal blocks a line starting with "$ " is a command
(continued by lines ending in a backslash) and the lines up to the next command are what it
prints. The commands run in order in one shell, in a scratch directory holding the example files
the pages describe, with BINDIR first in PATH, so a later page may use what an earlier one wrote.
Key generation prints a new key every run: its line is checked for its form only.
"""
import os
import re
import subprocess
import sys
import tempfile

AYRAC = "\x1e"
OZEL_ANAHTAR = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
DOSYALAR = {
    "ornek.key": OZEL_ANAHTAR,
    "eklenti.exe": "MZ ornek eklenti\n",
    "aciklama.json": '{"baslik": "Ornek eklenti"}\n',
}
ACIK_ANAHTAR_SATIRI = re.compile(r"[A-Za-z0-9+/]{43}=")


def ornekler(sayfa):
    """(command, expected output) pairs from the page's EXAMPLES section."""
    metin = subprocess.run(["mandoc", "-T", "ascii", sayfa], check=True, capture_output=True,
                           text=True).stdout
    # The terminal rendering marks bold and underline by overstriking with backspaces.
    metin = re.sub(".\b", "", metin).expandtabs()
    bolum = re.search(r"^EXAMPLES\n(.*?)^\S", metin, re.S | re.M)
    if not bolum:
        sys.exit(f"{sayfa}: EXAMPLES bolumu yok")
    ciftler = []
    devam = False
    for satir in bolum.group(1).splitlines():
        if not satir.startswith(" " * 11):
            continue
        satir = satir[11:]
        if devam:
            ciftler[-1][0] += "\n" + satir
        elif satir.startswith("$ "):
            ciftler.append([satir[2:], []])
        elif ciftler:
            ciftler[-1][1].append(satir)
        devam = satir.endswith("\\")
    if not ciftler:
        sys.exit(f"{sayfa}: ornek komut yok")
    return [(komut, "\n".join(cikti)) for komut, cikti in ciftler]


def main():
    if len(sys.argv) < 3:
        sys.exit(f"kullanim: {sys.argv[0]} BINDIR SAYFA...")
    bindir = os.path.abspath(sys.argv[1])
    ciftler = [c for sayfa in sys.argv[2:] for c in ornekler(sayfa)]
    with tempfile.TemporaryDirectory() as dizin:
        for ad, icerik in DOSYALAR.items():
            with open(os.path.join(dizin, ad), "w", encoding="ascii") as f:
                f.write(icerik)
        # Each command's status is kept across the separator, for an example's `echo $?`.
        betik = "".join(f"{{ {komut}\n}} 2>&1; s=$?; printf '\\n{AYRAC}\\n'; (exit $s)\n"
                        for komut, _ in ciftler)
        ortam = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
        sonuc = subprocess.run(["bash", "-c", betik], cwd=dizin, env=ortam, capture_output=True,
                               text=True, check=False)
    ciktilar = sonuc.stdout.split(f"\n{AYRAC}\n")[:-1]
    if len(ciktilar) != len(ciftler):
        sys.exit(f"kabuk erken bitti ({sonuc.returncode}): {sonuc.stderr}")
    hata = 0
    for (komut, beklenen), cikti in zip(ciftler, ciktilar):
        # A page shows a line's end as the end of the line, and a missing one (a document
        # without a final line feed) as the next prompt's line: both read the same.
        cikti = cikti.removesuffix("\n")
        if " -uret " in komut:
            tamam = ACIK_ANAHTAR_SATIRI.fullmatch(cikti) is not None
        else:
            tamam = cikti == beklenen
        if not tamam:
            hata = 1
            print(f"ornek tutmuyor: $ {komut}\n--- kilavuz:\n{beklenen}\n--- arac:\n{cikti}",
                  file=sys.stderr)
    print(f"kilavuz ornekleri: {len(ciftler)} komut, {'hata var' if hata else 'hepsi tutuyor'}")
    sys.exit(hata)


if __name__ == "__main__":
    main()
