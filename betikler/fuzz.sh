#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time
# (IMZALA_FUZZ_SURESI seconds, 30 by default), starting from its corpus in fuzz/korpus/, as many
# at once as there are processors.
# Fails on any crash or broken property; the input that did it is copied into the target's
# corpus, to be committed with the fix as a regression case.
#   fuzz.sh [insa|calistir]   (only the build, or only the runs of a build made; both by default)
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
sure="${IMZALA_FUZZ_SURESI:-30}"

asama="${1:-hepsi}"
if [ "$asama" != calistir ]; then
  cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build build-fuzz -j"$(nproc)"
fi
[ "$asama" != insa ] || exit 0

hedefler=(secenekler anahtar_metni json_metni imza_denetimi belge_okuma ajan_cevabi)
# Each target gets a processor of its own for its whole time: as many run at once as there are
# processors, so that none is fuzzed for fewer executions than when they ran one after another.
ayni_anda="${IMZALA_FUZZ_ISLERI:-$(nproc)}"
calistir() { # target: its run, then what it found; the status file says how it ended
  local hedef="$1" calisma="build-fuzz/calisma/$1" bulgular="build-fuzz/bulgular/$1"
  # New inputs go to a scratch corpus: the one in the repo grows only by hand.
  rm -rf "$bulgular" "build-fuzz/$hedef.durum"
  mkdir -p "$calisma" "$bulgular"
  if "build-fuzz/$hedef" -max_total_time="$sure" -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$bulgular/" "$calisma" "fuzz/korpus/$hedef" \
      >"build-fuzz/$hedef.log" 2>&1; then
    echo 0 >"build-fuzz/$hedef.durum"
  else
    echo 1 >"build-fuzz/$hedef.durum"
  fi
}
calisan=0
for hedef in "${hedefler[@]}"; do
  if [ "$calisan" -ge "$ayni_anda" ]; then
    wait -n || true
    calisan=$((calisan - 1))
  fi
  echo "fuzz: $hedef, $sure s"
  calistir "$hedef" &
  calisan=$((calisan + 1))
done
wait

hatali=()
for hedef in "${hedefler[@]}"; do
  bulgular="build-fuzz/bulgular/$hedef"
  if [ "$(cat "build-fuzz/$hedef.durum" 2>/dev/null)" != 0 ]; then
    echo "fuzz: $hedef:"
    tail -n 40 "build-fuzz/$hedef.log"
    for bulgu in "$bulgular"/*; do
      [ -e "$bulgu" ] || continue
      zaten=0
      for eski in "fuzz/korpus/$hedef"/*; do cmp -s "$bulgu" "$eski" && zaten=1; done
      [ $zaten -eq 0 ] || continue
      cp "$bulgu" "fuzz/korpus/$hedef/"
      echo "fuzz: $hedef: $bulgu eklendi: fuzz/korpus/$hedef/$(basename "$bulgu")"
    done
    hatali+=("$hedef")
  else
    echo "fuzz: $hedef: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$hedef.log" || true)"
  fi
done

echo "fuzz: $((${#hedefler[@]} - ${#hatali[@]})) passed, ${#hatali[@]} failed"
if [ ${#hatali[@]} -gt 0 ]; then
  echo "fuzz: hata bulundu: ${hatali[*]}" >&2
  exit 1
fi
