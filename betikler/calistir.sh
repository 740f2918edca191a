#!/usr/bin/env bash
# Builds the Linux tools (installing what is missing), build/araclar/imzala/imzala and
# build/araclar/dogrula/dogrula, and runs imzala with the given arguments. The build's own output is
# shown only when the build fails, so that what is seen is the tool's.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
bash "$kok/betikler/kur.sh" >&2
gunluk="$(mktemp)"
trap 'rm -f "$gunluk"' EXIT
if ! { cmake -S "$kok" -B "$kok/build" -DIMZALA_TESTLER=OFF &&
       cmake --build "$kok/build" --target imzala dogrula -j"$(nproc)"; } >"$gunluk" 2>&1; then
  cat "$gunluk" >&2
  exit 1
fi
"$kok/build/araclar/imzala/imzala" "$@"
