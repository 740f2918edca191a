#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; fails when any test fails.
# What shares nothing runs side by side: the sanitizer suite, the fuzzers and the release checks
# each in the background with a log of their own in build-test/, beside the Linux and Windows
# builds and their ctest run, whose cases run in parallel too (what some of them share is declared
# to CTest in testler/). Each stage's outcome is said when it ends; a failing one's log is shown.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
bash betikler/kur.sh test

# The cases that run a tool as another user start it from a copy under /tmp (testler/): said
# before anything is built if such a user (nobody) cannot run a program there.
if [ "$(id -u)" -eq 0 ]; then
  yoklama="$(mktemp -d /tmp/imzala-yoklama.XXXXXX)"
  chmod 755 "$yoklama"
  cp /bin/true "$yoklama/"
  if ! runuser -u nobody -- "$yoklama/true" 2>/dev/null; then
    rm -rf "$yoklama"
    echo "test: nobody kullanicisi /tmp'de bir program calistiramiyor (noexec ya da izinler): /tmp'yi exec ile ve herkese acik (1777) baglayin" >&2
    exit 1
  fi
  rm -rf "$yoklama"
fi

gunlukler="$kok/build-test"
rm -rf "$gunlukler"
mkdir -p "$gunlukler"
declare -A isler=()
# Each stage is a process group of its own, ended with the script however it ends.
arkada() { # name command...: the command in the background, its output in build-test/NAME.log
  set -m
  "${@:2}" >"$gunlukler/$1.log" 2>&1 </dev/null &
  set +m
  isler[$1]=$!
}
bitir() {
  local pid
  for pid in "${isler[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap bitir EXIT

# The release as a user receives it, how its build holds the release key, then the release rebuilt
# in a fresh clone elsewhere and from its source archive: the same bytes. The release is made once
# and checked while the key check makes its two; the first of those, in a fresh clone and later
# than the first release, is the rebuild from a clone that is compared. The release's wine runs in
# a prefix of its own, whose server it stops, so that the suite's Windows cases keep theirs.
#
# What only builds runs with a lower priority, so that the cases that wait for a timer get the
# processors they would have had alone.
surum_denetimleri() {
  local durum=0 agac
  agac="$(nice -n 10 bash betikler/surum_test.sh insa)" || return 1
  agac="${agac##*$'\n'}"
  WINEPREFIX="$kok/build-win/wine-surum" nice -n 10 bash betikler/surum_test.sh \
    >"$gunlukler/surum_test.log" 2>&1 &
  local denetim=$!
  # The rebuild gets the contact settings the first build had.
  while IFS= read -r satir; do
    export "${satir%%: *}=${satir#*: }"
  done < <(sed -n 's/^  \(IMZALA_[A-Z_]*: \)/\1/p' "$agac"/dist/*-buildinfo.txt)
  IMZALA_SURUM_KLONU="$kok/build-yeniden" nice -n 10 bash betikler/surum_anahtari_test.sh || durum=1
  nice -n 10 bash betikler/yeniden_uret.sh "$kok/build-yeniden" || durum=1
  if ! wait "$denetim"; then
    echo "surum_test: basarisiz:"
    cat "$gunlukler/surum_test.log"
    durum=1
  fi
  return "$durum"
}
arkada surum surum_denetimleri
# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitizer() { nice -n 10 bash betikler/sanitizer.sh insa && bash betikler/sanitizer.sh test; }
arkada sanitizer sanitizer
# The fuzzers are built meanwhile, and run at the end.
arkada fuzz_insa nice -n 10 bash betikler/fuzz.sh insa

# Windows: imzala.exe, whose command-line suites run under wine in the same ctest run.
# Linux: unit tests and the command-line suite against the built tool. The cases wait more than
# they compute: twice as many run at once as there are processors.
ctest_durumu=0
windows_exe="$(bash betikler/windows.sh test)" &&
  cmake -S . -B build -DIMZALA_TESTLER=ON \
    -DIMZALA_WINDOWS_EXE="$windows_exe" -DIMZALA_WINEPREFIX="$kok/build-win/wine" >/dev/null &&
  cmake --build build -j"$(nproc)" &&
  ctest --test-dir build --output-on-failure -j"$(($(nproc) * 2))" || ctest_durumu=1

basarisiz=()
[ "$ctest_durumu" -eq 0 ] || basarisiz+=(ctest)
biten() { # name: waits for the stage; says how it ended, with its log when it failed
  if wait "${isler[$1]}"; then
    echo "test: $1: tamam (build-test/$1.log)"
  else
    echo "test: $1: BASARISIZ: build-test/$1.log:"
    tail -n 200 "$gunlukler/$1.log"
    basarisiz+=("$1")
  fi
}
biten sanitizer
biten surum
# Each fuzzer for a bounded time, from its corpus, once nothing else runs: a fuzzer's time is
# measured on the clock, and it must get as many executions as it would alone.
biten fuzz_insa
if [ "${basarisiz[*]}" = "${basarisiz[*]/fuzz_insa/}" ]; then
  bash betikler/fuzz.sh calistir || basarisiz+=(fuzz)
fi
if [ ${#basarisiz[@]} -ne 0 ]; then
  echo "test: basarisiz: ${basarisiz[*]}" >&2
  exit 1
fi
echo "test: hepsi tamam"
