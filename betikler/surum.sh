#!/usr/bin/env bash
# Makes a release in dist/, installing what is missing:
#   imzala_VERSION_amd64.deb              Debian package (static tools, manual pages, notices)
#   imzala-VERSION-linux-x86_64.tar.gz    the same tools and pages, for other distributions
#   imzala-VERSION-windows-x86_64.zip     imzala.exe, dogrula.exe, README, notices
#   SHA256SUMS                            over the three
#   imzala-VERSION-buildinfo.txt          the commit, its time, and the versions of every tool and
#                                         library the build used
# The version is the CMake project's. Everything is rebuilt from scratch in build-surum/, and every
# time stamp in the output is the last commit's, so that the same commit gives the same bytes in
# any directory, at any time (betikler/yeniden_uret.sh checks this).
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
bash betikler/kur.sh surum >&2

# Every time stamp is the commit's own time, whatever the environment says: a rebuild needs
# nothing but the commit to come out the same.
commit="$(git rev-parse HEAD)"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "surum: uyari: kaydedilmemis degisiklikler var; bu surum $commit ile yeniden uretilemez" >&2
fi
# Umask, locale and time zone reach file modes, sort orders and the zip's DOS times.
umask 022
export LC_ALL=C TZ=UTC
# Compiler and linker flags come from the project alone: an exported CXXFLAGS would change every
# executable.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

insa="$kok/build-surum"
rm -rf "$insa" dist
mkdir -p "$insa" dist

# Linux: static tools, manual pages; the Debian package is CPack's.
# The executables in build-surum/linux keep their symbols, for hardening-check to read
# (betikler/surum_test.sh); CPack and the tarball's install strip them.
cmake -S . -B "$insa/linux" -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF \
  -DIMZALA_TELIF="$insa/copyright-linux" >/dev/null
surum="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$insa/linux/CMakeCache.txt")"
[ -n "$surum" ] || { echo "surum: proje surumu okunamadi" >&2; exit 1; }
bash betikler/bildirim.sh linux "$surum" "$commit" "$insa/copyright-linux"
cmake --build "$insa/linux" -j2 >&2
cpack --config "$insa/linux/CPackConfig.cmake" -B "$insa/deb" >&2
cp "$insa/deb/imzala_${surum}_amd64.deb" dist/

# The tarball holds what the package installs under /usr, under a prefix of its own.
ad="imzala-$surum-linux-x86_64"
cmake --install "$insa/linux" --strip --prefix "$insa/tar/$ad" >/dev/null
tar -C "$insa/tar" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" --mode='u=rwX,go=rX' -cf - "$ad" | gzip -9n >"dist/$ad.tar.gz"

# Windows: the cross build. The executables are linked stripped (-s): a separate strip of a
# Windows executable would stamp it with a time again, which the link left out.
cmake -S . -B "$insa/windows" -DCMAKE_TOOLCHAIN_FILE="$kok/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF -DCMAKE_EXE_LINKER_FLAGS=-s >/dev/null
cmake --build "$insa/windows" -j2 >&2
ad="imzala-$surum-windows-x86_64"
cmake --install "$insa/windows" --prefix "$insa/zip-kurulum" >/dev/null
mkdir -p "$insa/zip/$ad"
cp "$insa/zip-kurulum/bin/imzala.exe" "$insa/zip-kurulum/bin/dogrula.exe" "$insa/zip/$ad/"
# Text files get Windows line ends, for Notepad and every other reader there.
crlf() { sed 's/$/\r/' "$1" >"$2"; }
crlf README.md "$insa/zip/$ad/README.md"
bash betikler/bildirim.sh windows "$surum" "$commit" "$insa/LISANSLAR.txt"
crlf "$insa/LISANSLAR.txt" "$insa/zip/$ad/LISANSLAR.txt"
chmod 644 "$insa/zip/$ad"/*
chmod 755 "$insa/zip/$ad"/*.exe
touch -h -d "@$SOURCE_DATE_EPOCH" "$insa/zip/$ad" "$insa/zip/$ad"/*
# -X leaves out the extra fields (owners, exact times); the names are listed in a fixed order.
(cd "$insa/zip" && zip -q -X -D -9 "$kok/dist/$ad.zip" \
  "$ad/imzala.exe" "$ad/dogrula.exe" "$ad/README.md" "$ad/LISANSLAR.txt")

(cd dist && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
bash betikler/insa_bilgisi.sh "$commit" "$SOURCE_DATE_EPOCH" >"dist/imzala-$surum-buildinfo.txt"
echo "$commit" >"$insa/commit"
echo "surum: $surum ($commit), dist/:" >&2
cat dist/SHA256SUMS >&2
