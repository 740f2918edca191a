#!/usr/bin/env bash
# Makes DIR a fresh clone of this tree's HEAD and builds its release there (betikler/surum.sh),
# unless DIR already holds the release of that commit: a release is made from a commit only, so a
# tree with uncommitted changes checks and rebuilds its HEAD this way.
#   head_klonu.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "kullanim: $0 DIZIN" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
. "$kok/betikler/kaynak.sh"
commit="$(kaynak_commit "$kok")"
if [ -f "$1/dist/SHA256SUMS" ] && [ "$(cat "$1/build-surum/commit" 2>/dev/null)" = "$commit" ]; then
  exit 0
fi
rm -rf "$1"
kaynak_klonu "$kok" "$1"
bash "$1/betikler/surum.sh"
