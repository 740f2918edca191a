#!/usr/bin/env bash
# Signs a release's SHA256SUMS with the owners' release key, as imzala signs a store description,
# under the plugin key imzala-surum, into SHA256SUMS.imza.json beside it:
#   surum_imzasi.sh DIST IMZALA DOGRULA
# The key comes from the environment alone, so that it is on no command line and in no file the
# build writes: IMZALA_SURUM_ANAHTARI carries a key file's text, IMZALA_SURUM_ANAHTARI_DOSYASI
# names a key file. Without either the release stays unsigned, and one line says so.
# A key whose public key is not the published one, paket/surum-anahtari.pub (which the READMEs
# show), is refused before anything is signed: a signature nobody can check against the documents
# is worse than none. IMZALA_SURUM_DENEME_ACIK names another public key file, so that the release
# check can sign with a throwaway key; betikler/surum.sh clears it.
set -euo pipefail
[ $# -eq 3 ] || { echo "kullanim: $0 DIST IMZALA DOGRULA" >&2; exit 2; }
dist="$1" imzala="$2" dogrula="$3"
kok="$(cd "$(dirname "$0")/.." && pwd)"
acik_dosyasi="${IMZALA_SURUM_DENEME_ACIK:-$kok/paket/surum-anahtari.pub}"
eklenti="imzala-surum"
imza="$dist/SHA256SUMS.imza.json"
rm -f "$imza"

anahtar="${IMZALA_SURUM_ANAHTARI:-}"
dosya="${IMZALA_SURUM_ANAHTARI_DOSYASI:-}"
unset IMZALA_SURUM_ANAHTARI IMZALA_SURUM_ANAHTARI_DOSYASI
if [ -n "$anahtar" ] && [ -n "$dosya" ]; then
  echo "surum: IMZALA_SURUM_ANAHTARI ile IMZALA_SURUM_ANAHTARI_DOSYASI birlikte verilmis: biri yeter" >&2
  exit 1
fi
if [ -z "$anahtar" ] && [ -z "$dosya" ]; then
  echo "surum: IMZALA_SURUM_ANAHTARI ya da IMZALA_SURUM_ANAHTARI_DOSYASI yok: SHA256SUMS imzalanmadi" >&2
  exit 0
fi
# The key text goes through a pipe from a builtin: printf is no process, so it shows in no
# process list, and a pipe leaves nothing on disk.
anahtari_ver() {
  if [ -n "$anahtar" ]; then printf '%s' "$anahtar"; else cat -- "$dosya"; fi
}

acik="$(tr -d '[:space:]' <"$acik_dosyasi")"
bulunan="$(anahtari_ver | "$dogrula" -key /dev/stdin)" || {
  echo "surum: surum anahtari okunamadi" >&2
  exit 1
}
if [ "$bulunan" != "$acik" ]; then
  echo "surum: surum anahtarinin acik anahtari $bulunan, ${acik_dosyasi#"$kok"/} ise $acik: imzalanmadi" >&2
  exit 1
fi
anahtari_ver | "$imzala" -key /dev/stdin -eklenti "$eklenti" -aciklama "$dist/SHA256SUMS" -cikti "$imza" >/dev/null
anahtar=
# Checked as a user will, with the published key.
"$dogrula" -acik "$acik" -eklenti "$eklenti" -imza "$imza" -aciklama "$dist/SHA256SUMS" >&2
