#!/usr/bin/env bash
# The project's home page and problem address come from paket/iletisim.cmake, in a copy of the
# source tree with other values there: the installed README, both manual pages, the .deb's
# Homepage and the copyright file's Source carry them, and no placeholder is left; a release's
# settings (IMZALA_ANASAYFA, IMZALA_HATA_ADRESI) override them. Configures only, and builds the
# texts (no compiler runs).
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
hatalar=0
hata() {
  echo "iletisim_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}
kaynak="$calisma/kaynak"
bash "$kok/betikler/kaynak_kopyasi.sh" "$kaynak"
sed -i 's|"https://imzala.invalid/"|"https://proje.example/"|; s|"imzala@invalid"|"sorun@proje.example"|' \
  "$kaynak/paket/iletisim.cmake"
grep -q 'proje.example/"' "$kaynak/paket/iletisim.cmake" || hata "paket/iletisim.cmake degistirilemedi"

metinler() { # build dir, home page, problem address
  cmake --build "$1" --target belgeler kilavuz >/dev/null
  local satir="Report problems to $3; home page: $2"
  for metin in "$1/belge/README" "$1/man/imzala.1" "$1/man/dogrula.1"; do
    tr '\n' ' ' <"$metin" | grep -qF "$satir" || hata "$metin: '$satir' yok"
    if grep -n 'invalid' "$metin" | grep -v 'invalid boolean value'; then hata "$metin: yer tutucu kalmis"; fi
  done
  grep -qF "set(CPACK_DEBIAN_PACKAGE_HOMEPAGE \"$2\")" "$1/CPackConfig.cmake" || hata "$1: Homepage $2 degil"
}
cmake -S "$kaynak" -B "$calisma/b1" -DIMZALA_TESTLER=OFF >/dev/null
metinler "$calisma/b1" "https://proje.example/" "sorun@proje.example"
cmake -S "$kaynak" -B "$calisma/b2" -DIMZALA_TESTLER=OFF -DIMZALA_ANASAYFA=https://surum.example/ \
  -DIMZALA_HATA_ADRESI=hata@surum.example >/dev/null
metinler "$calisma/b2" "https://surum.example/" "hata@surum.example"
bash "$kaynak/betikler/bildirim.sh" linux 1.0.0 0123abc "$calisma/copyright"
grep -qx 'Source: https://proje.example/' "$calisma/copyright" || hata "copyright: Source $(grep '^Source' "$calisma/copyright")"

if [ "$hatalar" -ne 0 ]; then
  echo "iletisim_test: $hatalar hata" >&2
  exit 1
fi
echo "iletisim_test: tamam"
