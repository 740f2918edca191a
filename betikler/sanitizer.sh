#!/usr/bin/env bash
# The unit tests and the command-line suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/: the first report ends the process that made it, so
# the test that ran it fails. The suite starts the sanitized imzala of this build.
#   sanitizer.sh [insa|test]   (only the build, or only the tests of a build made; both by default)
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"

bayraklar="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
asama="${1:-hepsi}"
if [ "$asama" != test ]; then
  cmake -S . -B build-asan -DIMZALA_TESTLER=ON -DIMZALA_STATIK=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$bayraklar" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    >/dev/null
  cmake --build build-asan -j"$(nproc)"
fi
[ "$asama" != insa ] || exit 0

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1"
# The cases wait more than they compute: twice as many run at once as there are processors.
ctest --test-dir build-asan --output-on-failure -j"$(($(nproc) * 2))"
