#!/usr/bin/env bash
# Installs the Debian packages that a build needs and that are missing. With no argument: what
# the Linux tool needs to build and run. "test" adds every test's needs.
set -euo pipefail

paketler=(cmake g++ make libgcrypt20-dev nlohmann-json3-dev)
if [ "${1:-}" = test ]; then
  paketler+=(libgtest-dev libssl-dev openssl)
fi
# The fuzzers: clang with libFuzzer and its sanitizer runtimes; a JSON parser checks the writer.
if [ "${1:-}" = test ]; then
  paketler+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev nlohmann-json3-dev)
fi

eksik=()
for p in "${paketler[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || eksik+=("$p")
done
[ ${#eksik[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "kuruluyor: ${eksik[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${eksik[@]}" >&2
