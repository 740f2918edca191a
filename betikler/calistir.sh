#!/usr/bin/env bash
# Builds the Linux tool (installing what is missing) and runs it with the given arguments.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
bash "$kok/betikler/kur.sh" >&2
cmake -S "$kok" -B "$kok/build" -DIMZALA_TESTLER=OFF >/dev/null
cmake --build "$kok/build" --target imzala -j"$(nproc)" >/dev/null
exec "$kok/build/araclar/imzala/imzala" "$@"
