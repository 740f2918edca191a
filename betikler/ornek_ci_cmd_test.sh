#!/usr/bin/env bash
# Runs ornekler/imzala-ci.cmd, the CI recipe's cmd variant, under wine with the Windows build, and
# checks that it signs and checks with the right secret (the same manifest bytes as the Linux
# tool), fails with a non-zero status for a wrong or malformed secret or host key, never prints the
# key, and leaves no key folder behind in %TEMP%.
#   ornek_ci_cmd_test.sh IMZALA_EXE DOGRULA_EXE IMZALA   (wine and WINEPREFIX from the environment)
set -uo pipefail
[ $# -eq 3 ] || { echo "kullanim: $0 IMZALA_EXE DOGRULA_EXE IMZALA" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
imzala_linux="$(readlink -f "$3")"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
cp "$1" "$2" "$kok/ornekler/imzala-ci.cmd" "$calisma/"
cd "$calisma"

ANAHTAR="nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
ACIK="11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="
# The public key of RFC 8032's second test key: valid, but not this secret's.
BASKA_ACIK="PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="
printf 'MZ ornek eklenti\n' >eklenti.exe
printf '{"baslik": "Ornek eklenti"}\n' >aciklama.json
printf '%s' "$ANAHTAR" >ornek.key
"$imzala_linux" -key ornek.key -eklenti ornek -surum 1.2.0 -dosya eklenti.exe -cikti beklenen.json >/dev/null
rm ornek.key

hatalar=0
hata() { echo "ornek_ci_cmd_test: HATA: $*" >&2; hatalar=$((hatalar + 1)); }
klasorler() { ls -d "$WINEPREFIX"/drive_c/users/*/Temp/imzala-* 2>/dev/null | sort; }

# The environment is built with export, a builtin: the secret is on no command line here either.
calistir() {
  rm -f manifest.json aciklama.imza.json
  (
    export IMZALA_ANAHTAR="$ANAHTAR" IMZALA_ACIK="$ACIK" EKLENTI=ornek SURUM=1.2.0 \
      DOSYA=eklenti.exe CIKTI=manifest.json ACIKLAMA=aciklama.json ACIKLAMA_IMZA=aciklama.imza.json
    for atama in "$@"; do export "${atama?}"; done
    exec wine cmd /c imzala-ci.cmd
  ) </dev/null >gunluk 2>&1
  local durum=$?
  cat gunluk >>tum_gunluk
  return $durum
}

once="$(klasorler)"
calistir
durum=$?
[ $durum -eq 0 ] || hata "gecerli anahtarla durum $durum: $(cat gunluk)"
cmp -s manifest.json beklenen.json || hata "manifest Linux araciyla yazilanla ayni degil"
grep -q 'manifest dogru: eklenti "ornek", surum "1.2.0", acilis hayir' gunluk || hata "dogrula manifesti denetlemedi"
grep -q 'aciklama imzasi dogru: eklenti "ornek"' gunluk || hata "dogrula aciklamayi denetlemedi"

while IFS='|' read -r atama neden; do
  [ -n "$atama" ] || continue
  IFS=';' read -r -a atamalar <<<"$atama"
  calistir "${atamalar[@]}"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden ($atama): durum 0"
done <<TABLO
IMZALA_ACIK=$BASKA_ACIK|a host key of another key
IMZALA_ACIK=$BASKA_ACIK;ACIKLAMA=|a host key of another key, no description
IMZALA_ANAHTAR=bu bir anahtar degil|a malformed secret
IMZALA_ANAHTAR=|an empty secret
DOSYA=yok.exe|a plugin that is not there
TABLO
if grep -qF "$ANAHTAR" tum_gunluk; then hata "anahtar gunlukte"; fi
[ "$(klasorler)" = "$once" ] || hata "anahtar klasoru kaldi: $(klasorler)"

if [ "$hatalar" -ne 0 ]; then
  echo "ornek_ci_cmd_test: $hatalar hata" >&2
  exit 1
fi
echo "ornek_ci_cmd_test: tamam"
