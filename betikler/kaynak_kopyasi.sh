#!/usr/bin/env bash
# Copies the source tree into DIR (made, empty): a git work tree's tracked files as they are in the
# work tree, or, in an unpacked source archive, which has no git, every file but the builds'.
#   kaynak_kopyasi.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "kullanim: $0 DIZIN" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
if [ "$(git -C "$kok" rev-parse --show-toplevel 2>/dev/null)" = "$kok" ]; then
  (cd "$kok" && git ls-files -z | xargs -0 cp --parents -t "$1")
else
  (cd "$kok" && tar --exclude='./build*' --exclude=./dist --exclude=./kurulum -cf - .) | tar -C "$1" -xf -
fi
