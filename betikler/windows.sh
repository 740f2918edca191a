#!/usr/bin/env bash
# Builds the Windows x86-64 tool, build-win/araclar/imzala/imzala.exe, installing what is missing:
# one self-contained executable cross-compiled with mingw-w64, needing no DLL beside it.
# dogrula.exe is built beside it when the tree has that tool. With "test", the Windows-built test
# programs in build-win/testler/windows too. Prints the path of imzala.exe.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
bash "$kok/betikler/kur.sh" windows >&2
cmake -S "$kok" -B "$kok/build-win" -DCMAKE_TOOLCHAIN_FILE="$kok/cmake/mingw-w64-x86_64.cmake" \
  -DIMZALA_TESTLER=OFF >/dev/null
hedefler=(imzala)
if cmake --build "$kok/build-win" --target help | grep -x '\.\.\. dogrula' >/dev/null; then
  hedefler+=(dogrula)
fi
if [ "${1:-}" = test ]; then
  hedefler+=(sistem_windows_testleri windows_yoklama sahte_belirtec)
fi
cmake --build "$kok/build-win" --target "${hedefler[@]}" -j"$(nproc)" >&2
echo "$kok/build-win/araclar/imzala/imzala.exe"
