#!/usr/bin/env bash
# The release public key is paket/surum-anahtari.pub's in every document that shows it: README.md,
# which is read where it stands, and the installed README and the zip's README.txt, which the build
# fills in from that file (cmake/yerlestir.cmake). Every key on a line that names the signed list
# (-ozet-imzasi) or the DER header of an Ed25519 public key (MCowBQYDK2VwAyEA), or alone on a line
# just below the words "release key", is that file's; each document shows one at least. In a copy
# of the source tree with another key in the file, the built documents show that one.
#   anahtar_belgeleri_test.sh BUILD_DIR   (a configured build: its README is made here)
set -euo pipefail
[ $# -eq 1 ] || { echo "kullanim: $0 INSA_DIZINI" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
insa="$(cd "$1" && pwd)"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
hatalar=0
hata() {
  echo "anahtar_belgeleri_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}

# The keys a document shows, one a line: base64 of 32 bytes, on the lines named above; a key
# alone on its line counts within a few lines of the words "release key" or "release public key".
anahtarlar() {
  tr -d '\r' <"$1" | awk '
    tolower($0) ~ /release (public )?key/ { yakin = 5 }
    /-ozet-imzasi|MCowBQYDK2VwAyEA/ || (yakin > 0 && /^ *[A-Za-z0-9+\/]+= *$/) { print }
    { if (yakin > 0) yakin-- }' |
    grep -oE '(^|[^A-Za-z0-9+/])[A-Za-z0-9+/]{43}=' | sed 's|^[^A-Za-z0-9+/]||' || true
}
denetle() { # document, key
  local bulunan
  bulunan="$(anahtarlar "$1")"
  [ -n "$bulunan" ] || hata "$1: surum anahtari yok"
  while IFS= read -r anahtar; do
    [ -z "$anahtar" ] || [ "$anahtar" = "$2" ] || hata "$1: $anahtar, surum anahtari $2"
  done <<<"$bulunan"
  if grep -n '@SURUM_ANAHTARI@' "$1"; then hata "$1: yer tutucu kalmis"; fi
}
# The zip's README.txt as betikler/surum.sh makes it, from a build's settings.
windows_readme() { # source tree, build dir, out
  cmake -DGIRDI="$1/paket/README-windows.txt" -DCIKTI="$3" -DAYARLAR="$2/iletisim.cmake" \
    -P "$1/cmake/yerlestir.cmake"
}

acik="$(tr -d '[:space:]' <"$kok/paket/surum-anahtari.pub")"
cmake --build "$insa" --target belgeler >/dev/null
denetle "$kok/README.md" "$acik"
denetle "$insa/belge/README" "$acik"
windows_readme "$kok" "$insa" "$calisma/README.txt"
denetle "$calisma/README.txt" "$acik"

# Another key: the copy's built documents follow its file.
kaynak="$calisma/kaynak"
bash "$kok/betikler/kaynak_kopyasi.sh" "$kaynak"
baska="PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="
echo "$baska" >"$kaynak/paket/surum-anahtari.pub"
cmake -S "$kaynak" -B "$calisma/b" -DIMZALA_TESTLER=OFF >/dev/null
cmake --build "$calisma/b" --target belgeler >/dev/null
denetle "$calisma/b/belge/README" "$baska"
windows_readme "$kaynak" "$calisma/b" "$calisma/README-baska.txt"
denetle "$calisma/README-baska.txt" "$baska"

if [ "$hatalar" -ne 0 ]; then
  echo "anahtar_belgeleri_test: $hatalar hata" >&2
  exit 1
fi
echo "anahtar_belgeleri_test: tamam"
