#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time
# (IMZALA_FUZZ_SURESI seconds, 30 by default), starting from its corpus in fuzz/korpus/.
# Fails on any crash or broken property; the input that did it is copied into the target's
# corpus, to be committed with the fix as a regression case.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
sure="${IMZALA_FUZZ_SURESI:-30}"

cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j2

hedefler=(secenekler anahtar_metni json_metni imza_denetimi belge_okuma ajan_cevabi)
hatali=()
for hedef in "${hedefler[@]}"; do
  # New inputs go to a scratch corpus: the one in the repo grows only by hand.
  calisma="build-fuzz/calisma/$hedef"
  bulgular="build-fuzz/bulgular/$hedef"
  rm -rf "$bulgular"
  mkdir -p "$calisma" "$bulgular"
  echo "fuzz: $hedef, $sure s"
  if ! "build-fuzz/$hedef" -max_total_time="$sure" -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$bulgular/" "$calisma" "fuzz/korpus/$hedef" \
      >"build-fuzz/$hedef.log" 2>&1; then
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
    grep -E '^stat::number_of_executed_units' "build-fuzz/$hedef.log" || true
  fi
done

echo "fuzz: $((${#hedefler[@]} - ${#hatali[@]})) passed, ${#hatali[@]} failed"
if [ ${#hatali[@]} -gt 0 ]; then
  echo "fuzz: hata bulundu: ${hatali[*]}" >&2
  exit 1
fi
