#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; fails when any test fails.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
bash betikler/kur.sh test

# Linux: unit tests and the command-line suite against the built tool.
cmake -S . -B build -DIMZALA_TESTLER=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure
