#!/usr/bin/env bash
# Signs a release's SHA256SUMS with the owners' release key, as imzala signs a store description,
# under the plugin key imzala-surum, into SHA256SUMS.imza.json beside it:
#   surum_imzasi.sh DIST IMZALA DOGRULA ACIK_DOSYASI <KEY_TEXT
# The key text comes on standard input alone (betikler/surum.sh gives it through a pipe), so that
# it is on no command line, in no environment and in no file the build writes. Its public key must
# be the one in ACIK_DOSYASI (paket/surum-anahtari.pub, which the READMEs show, for a release): a
# signature nobody can check against the documents is worse than none.
# Nothing here is traced: every line that uses the key would print it.
{ set +x; } 2>/dev/null
set -euo pipefail
[ $# -eq 4 ] || { echo "kullanim: $0 DIST IMZALA DOGRULA ACIK_DOSYASI <ANAHTAR" >&2; exit 2; }
dist="$1" imzala="$2" dogrula="$3" acik_dosyasi="$4"
eklenti="imzala-surum"
imza="$dist/SHA256SUMS.imza.json"
rm -f "$imza"

IFS= read -r -d '' anahtar || true
if [ -z "${anahtar//[[:space:]]/}" ]; then
  echo "surum: surum anahtari bos: SHA256SUMS imzalanmadi" >&2
  exit 1
fi
# printf is a builtin: the key goes through a pipe, shows in no process list and leaves nothing on
# disk.
acik="$(tr -d '[:space:]' <"$acik_dosyasi")"
bulunan="$(printf '%s' "$anahtar" | "$dogrula" -key /dev/stdin)" || {
  echo "surum: surum anahtari okunamadi" >&2
  exit 1
}
if [ "$bulunan" != "$acik" ]; then
  echo "surum: surum anahtarinin acik anahtari $bulunan, $acik_dosyasi ise $acik: imzalanmadi" >&2
  exit 1
fi
printf '%s' "$anahtar" | "$imzala" -key /dev/stdin -eklenti "$eklenti" -aciklama "$dist/SHA256SUMS" -cikti "$imza" >/dev/null
anahtar=
# Checked as a user will, with the published key, and with what the release tells users to run.
"$dogrula" -acik "$acik" -eklenti "$eklenti" -imza "$imza" -aciklama "$dist/SHA256SUMS" >&2
