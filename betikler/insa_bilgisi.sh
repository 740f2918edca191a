#!/usr/bin/env bash
# Prints what a release was built from and with: the commit and SOURCE_DATE_EPOCH, then the
# versions of the compilers, binutils, the build and packaging tools, and the Debian packages of
# every library linked in. A rebuild on a machine with the same versions gives the same bytes; when
# it does not, comparing this file with the rebuild's names what differs.
#   insa_bilgisi.sh COMMIT SOURCE_DATE_EPOCH
set -euo pipefail
[ $# -eq 2 ] || { echo "kullanim: $0 COMMIT SOURCE_DATE_EPOCH" >&2; exit 2; }
export LC_ALL=C

ilk_satir() { "$@" 2>&1 | head -n 1; }
echo "commit: $1"
echo "SOURCE_DATE_EPOCH: $2 (the commit's committer time: git log -1 --format=%ct $1)"
echo "system: Debian $(cat /etc/debian_version) $(dpkg --print-architecture)"
echo
echo "tools:"
echo "  g++: $(ilk_satir g++ --version)"
echo "  x86_64-w64-mingw32-g++-posix: $(ilk_satir x86_64-w64-mingw32-g++-posix --version)"
echo "  ld: $(ilk_satir ld --version)"
echo "  x86_64-w64-mingw32-ld: $(ilk_satir x86_64-w64-mingw32-ld --version)"
echo "  x86_64-w64-mingw32-windres: $(ilk_satir x86_64-w64-mingw32-windres --version)"
echo "  cmake: $(ilk_satir cmake --version)"
echo "  zip: $(zip -v | sed -n 2p | sed 's/^ *//')"
echo "  gzip: $(ilk_satir gzip --version)"
echo "  tar: $(ilk_satir tar --version)"
echo "  xz: $(ilk_satir xz --version)"
echo "  git: $(ilk_satir git --version)"
echo
# The Debian packages, with their exact versions: the compilers and binutils as packaged, and
# every library whose code is linked into the executables.
echo "Debian packages:"
for p in g++-12 gcc-12 binutils cpp-12 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 cmake zip gzip tar xz-utils dpkg-dev git mandoc \
    libc6-dev libstdc++-12-dev libgcc-12-dev libgcrypt20-dev libgpg-error-dev libsodium-dev \
    nlohmann-json3-dev mingw-w64-x86-64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev \
    autoconf automake libtool; do
  echo "  $(dpkg-query -W -f='${Package} ${Version}' "$p")"
done
# The Windows libsodium, built by betikler/sodyum_mingw.sh from the Debian source package of
# libsodium-dev's version (its stamp names it), and the library's own checksum.
sodyum="${IMZALA_SODYUM_MINGW:-/var/cache/imzala/libsodium-mingw}"
echo
echo "Windows libsodium (betikler/sodyum_mingw.sh):"
echo "  source package: $(cat "$sodyum/surum")"
echo "  libsodium.a sha256: $(sha256sum <"$sodyum/lib/libsodium.a" | cut -d' ' -f1)"
