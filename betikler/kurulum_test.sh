#!/usr/bin/env bash
# `cmake --install` of a build, as README.md gives it, on a scratch prefix laid out as Debian makes
# /usr/local: it installs the tarball's tree, the copyright file with the licences of what the
# tools contain among it (naming the build's commit), and the removal README.md gives for the
# tarball and for it leaves no file of it behind. The build's own install_manifest.txt, from an
# install of the user's, is put back afterwards.
#   kurulum_test.sh BUILD_DIR   (a build of the Linux tools, made)
set -euo pipefail
[ $# -eq 1 ] || { echo "kullanim: $0 INSA_DIZINI" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
insa="$(cd "$1" && pwd)"
calisma="$(mktemp -d)"
bildirim="$insa/install_manifest.txt"
if [ -e "$bildirim" ]; then cp -p "$bildirim" "$calisma/onceki_bildirim"; fi
geri_koy() {
  if [ -e "$calisma/onceki_bildirim" ]; then cp -p "$calisma/onceki_bildirim" "$bildirim"; else rm -f "$bildirim"; fi
  rm -rf "$calisma"
}
trap geri_koy EXIT
hatalar=0
hata() {
  echo "kurulum_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}
md_blogu() { # the fenced block of README.md that holds TEXT
  awk -v k="$1" '/^```/ { if (ic) { if (index(b, k)) { printf "%s", b; exit } ic = 0; b = "" } else ic = 1; next }
    ic { b = b $0 "\n" }' "$kok/README.md"
}
grep -qF '`sudo cmake --install build`' "$kok/README.md" || hata "README.md: cmake --install komutu yok"

onek="$calisma/onek"
kur() {
  rm -rf "$onek"
  mkdir -p "$onek"/{bin,etc,games,include,lib,sbin,share/man,src}
  (cd "$onek" && find . | sort) >"$calisma/oncesi"
  cmake --install "$insa" --prefix "$onek" >/dev/null
}
kur
esit_liste="./bin/dogrula
./bin/imzala
./bin/imzala-ci
./share/doc/imzala/README.gz
./share/doc/imzala/changelog.gz
./share/doc/imzala/copyright
./share/doc/imzala/examples/github-linux.yml
./share/doc/imzala/examples/github-windows.yml
./share/doc/imzala/examples/imzala-ci.cmd
./share/doc/imzala/examples/imzala-ci.sh
./share/imzala/surum-anahtari.pub
./share/man/man1/dogrula.1.gz
./share/man/man1/imzala-ci.1.gz
./share/man/man1/imzala.1.gz"
bulunan="$(cd "$onek" && find . -type f | sort)"
[ "$bulunan" = "$esit_liste" ] || hata "kurulan dosyalar:"$'\n'"$(diff <(echo "$esit_liste") <(echo "$bulunan"))"
telif="$onek/share/doc/imzala/copyright"
head -n 1 "$telif" 2>/dev/null | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  hata "copyright DEP-5 degil"
grep -qx 'License: ISC' "$telif" 2>/dev/null || hata "copyright: projenin lisansi yok"
if commit="$(git -C "$kok" rev-parse HEAD 2>/dev/null)" && [ "$(git -C "$kok" rev-parse --show-toplevel)" = "$kok" ]; then
  grep -q "$commit" "$telif" || hata "copyright: commit $commit yok"
fi
if grep -qx 'IMZALA_STATIK:BOOL=ON' "$insa/CMakeCache.txt"; then
  grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$telif" || hata "copyright: statik baglanan kitapliklarin lisans metinleri yok"
fi

kaldir() { # what, commands
  (cd "$onek" && bash -e -c "$(sed "s|^ *sudo ||; s|/usr/local|$onek|g" <<<"$2")") ||
    hata "$1: durum $?"
  [ "$(cd "$onek" && find . | sort)" = "$(cat "$calisma/oncesi")" ] ||
    hata "$1 birakti:"$'\n'"$(diff "$calisma/oncesi" <(cd "$onek" && find . | sort))"
}
grep -qF "tarball's or \`cmake --install\`'s files" "$kok/README.md" || hata "README.md: kaldirma cmake --install'i anmiyor"
kaldir "README.md'nin kaldirmasi" "$(md_blogu 'sudo rm -rf /usr/local/share/doc/imzala')"

if [ "$hatalar" -ne 0 ]; then
  echo "kurulum_test: $hatalar hata" >&2
  exit 1
fi
echo "kurulum_test: tamam"
