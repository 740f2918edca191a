#!/usr/bin/env bash
# Installs the Debian packages that a build needs and that are missing. With no argument: what
# the Linux tool needs to build and run. "test" adds every test's needs, "windows" what the
# Windows build needs, "surum" what a release needs (both builds and the packaging tools),
# "bench" what the benchmark measures against.
set -euo pipefail

paketler=(cmake g++ make libgcrypt20-dev libsodium-dev nlohmann-json3-dev)
# PKCS#11's types and constants come from p11-kit's public header; the tools find the token
# modules registered with p11-kit through its proxy module, in libp11-kit0, which this pulls in.
paketler+=(libp11-kit-dev)
if [ "${1:-}" = test ]; then
  paketler+=(libgtest-dev libssl-dev openssl)
fi
# The debugger stops the tool between writing and renaming a file, and dumps its memory at exit;
# strace shows the order of syncs and renames, fails a rename to try the fallback, and records
# every program the CI recipe starts, with its arguments.
if [ "${1:-}" = test ]; then
  paketler+=(gdb strace)
fi
# A FUSE mount that refuses every mode change, as some network and foreign file systems do.
if [ "${1:-}" = test ]; then
  paketler+=(bindfs)
fi
# Keys held elsewhere: a token (SoftHSM2, registered with p11-kit; p11-kit's tool lists what is
# registered), OpenSSH's agent and ssh-keygen, and socat to relay the agent to the Windows build.
if [ "${1:-}" = test ]; then
  paketler+=(softhsm2 p11-kit openssh-client socat)
fi
# The GitHub Actions recipes are read as YAML.
if [ "${1:-}" = test ]; then
  paketler+=(python3-yaml)
fi
# The fuzzers: clang with libFuzzer and its sanitizer runtimes; a JSON parser checks the writer.
if [ "${1:-}" = test ]; then
  paketler+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev nlohmann-json3-dev)
fi
# The benchmark (bench/olc.py): a C compiler for its timing helper, openssl for the in-memory
# SHA-256 limit and as a peer, minisign as the other signing peer. Never installed for CI, which
# does not run the benchmark.
if [ "${1:-}" = bench ]; then
  paketler+=(gcc openssl minisign)
fi
# The Windows build (mingw-w64 with static libgcrypt); "test" also runs it under wine. Debian has
# no mingw-w64 libsodium: betikler/sodyum_mingw.sh builds it from Debian's source package, which
# dpkg-source unpacks and autoconf, automake and libtool prepare.
case "${1:-}" in test | windows | surum)
  paketler+=(g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev dpkg-dev autoconf automake libtool) ;;
esac
# A release: manual pages checked with mandoc, the Debian package made by CPack and read back by
# dpkg, the tarball and the zip (unzip for its check); git gives the commit the release is built
# from.
case "${1:-}" in test | surum)
  paketler+=(mandoc zip unzip dpkg-dev xz-utils git) ;;
esac
# The release checks: lintian reads the package as a Debian reviewer would, and hardening-check
# (devscripts) reads the executables' protections.
case "${1:-}" in test | surum)
  paketler+=(lintian devscripts) ;;
esac
# The release key is checked before anything is built: OpenSSL derives its public key.
case "${1:-}" in test | surum)
  paketler+=(openssl) ;;
esac
# The READMEs' download checks run in a Turkish locale too, where sha256sum answers in Turkish.
if [ "${1:-}" = test ]; then
  paketler+=(locales)
fi
# GoogleTest's sources: the platform unit's own tests are built for Windows too.
if [ "${1:-}" = test ]; then
  paketler+=(wine wine64 googletest)
fi

eksik=()
for p in "${paketler[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || eksik+=("$p")
done

if [ ${#eksik[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "kuruluyor: ${eksik[*]}" >&2
  # Another install under way (a second build beside this one) is waited for, not failed on.
  kilit=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${kilit[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${kilit[@]}" install -y -qq --no-install-recommends \
    "${eksik[@]}" >&2
fi

if [ "${1:-}" = test ] && ! locale -a 2>/dev/null | grep -qix 'tr_TR\.utf-\?8'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "yerel ayar yapiliyor: tr_TR.UTF-8" >&2
  $sudo localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
fi

case "${1:-}" in test | windows | surum)
  bash "$(dirname "$0")/sodyum_mingw.sh" ;;
esac
