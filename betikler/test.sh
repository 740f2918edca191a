#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; fails when any test fails.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
bash betikler/kur.sh test

# Windows: imzala.exe, whose command-line suites run under wine in the same ctest run.
windows_exe="$(bash betikler/windows.sh test)"

# Linux: unit tests and the command-line suite against the built tool.
cmake -S . -B build -DIMZALA_TESTLER=ON \
  -DIMZALA_WINDOWS_EXE="$windows_exe" -DIMZALA_WINEPREFIX="$kok/build-win/wine" >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure

# The release as a user receives it, how its build holds the release key, then the release rebuilt
# in a fresh clone elsewhere: the same bytes.
bash betikler/surum_test.sh
bash betikler/surum_anahtari_test.sh
bash betikler/yeniden_uret.sh

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
bash betikler/sanitizer.sh
# Each fuzzer for a bounded time, from its corpus.
bash betikler/fuzz.sh
