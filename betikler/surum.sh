#!/usr/bin/env bash
# Makes a release of the commit checked out in dist/, installing what is missing:
#   imzala_VERSION_amd64.deb              Debian package (tools linked to Debian's shared
#                                         libraries, manual pages, CI recipes, notices)
#   imzala-VERSION-linux-x86_64.tar.gz    static tools, the same pages and recipes, for any Linux
#   imzala-VERSION-windows-x86_64.zip     imzala.exe, dogrula.exe, imzala-ci.cmd, HTML manuals, a
#                                         README for Windows, the Windows workflow, notices
#   imzala-VERSION-source.tar.gz          the commit's source tree (git archive)
#   SHA256SUMS                            over the four
#   imzala-VERSION-buildinfo.txt          the commit, its time, and the versions of every tool and
#                                         library the build used
# The version is the CMake project's. Everything is rebuilt from scratch in build-surum/, and every
# time stamp in the output is the last commit's, so that the same commit gives the same bytes in
# any directory, at any time (betikler/yeniden_uret.sh checks this).
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
bash betikler/kur.sh surum >&2

# A release is a commit, rebuilt by others from that commit alone: a tree that is not a git work
# tree, or that differs from its commit, could not be rebuilt.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$kok" ]; then
  echo "surum: $kok bir git calisma agaci degil: surum bir git klonundan yapilir" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "surum: kaydedilmemis degisiklikler var: once commit edin (ya da git stash)" >&2
  exit 1
fi
# Every time stamp is the commit's own time, whatever the environment says: a rebuild needs
# nothing but the commit to come out the same.
commit="$(git rev-parse HEAD)"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH
# Umask, locale and time zone reach file modes, sort orders and the zip's DOS times.
umask 022
export LC_ALL=C TZ=UTC
# Compiler and linker flags come from the project alone: an exported CXXFLAGS would change every
# executable.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

insa="$kok/build-surum"
rm -rf "$insa" dist
mkdir -p "$insa" dist

# Linux, twice. The Debian package's tools link Debian's shared libraries, which get the
# distribution's security updates; CPack makes the package and its Depends. The tarball's are
# static, for any distribution. The executables in build-surum/linux and build-surum/deb keep
# their symbols, for hardening-check to read (betikler/surum_test.sh); CPack and the tarball's
# install strip them.
cmake -S . -B "$insa/deb" -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF -DIMZALA_STATIK=OFF \
  -DIMZALA_TELIF="$insa/copyright-deb" >/dev/null
surum="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$insa/deb/CMakeCache.txt")"
[ -n "$surum" ] || { echo "surum: proje surumu okunamadi" >&2; exit 1; }
bash betikler/bildirim.sh deb "$surum" "$commit" "$insa/copyright-deb"
cmake --build "$insa/deb" -j2 >&2
cpack --config "$insa/deb/CPackConfig.cmake" -B "$insa/cpack" >&2
cp "$insa/cpack/imzala_${surum}_amd64.deb" dist/

cmake -S . -B "$insa/linux" -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF \
  -DIMZALA_TELIF="$insa/copyright-linux" >/dev/null
bash betikler/bildirim.sh linux "$surum" "$commit" "$insa/copyright-linux"
cmake --build "$insa/linux" -j2 >&2
# The tarball holds the package's tree, under a prefix of its own, with the static tools and their
# notices.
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
# Text files get Windows line ends, for Notepad and every other reader there; the cmd recipe has
# them already (.gitattributes).
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
# The source's README speaks of bash and apt; Windows users get their own.
sed "s/@SURUM@/$surum/g" paket/README-windows.txt >"$insa/README.txt"
crlf "$insa/README.txt" "$insa/zip/$ad/README.txt"
bash betikler/bildirim.sh windows "$surum" "$commit" "$insa/LISANSLAR.txt"
crlf "$insa/LISANSLAR.txt" "$insa/zip/$ad/LISANSLAR.txt"
# The manual pages as HTML, which any browser opens; each links to the other's file.
for sayfa in imzala dogrula; do
  (cd man && mandoc -T html -O man=%N.html "$sayfa.1") >"$insa/zip/$ad/$sayfa.html"
done
# The cmd recipe is a command beside the tools it runs; the workflow is an example to copy.
crlf ornekler/imzala-ci.cmd "$insa/zip/$ad/imzala-ci.cmd"
mkdir "$insa/zip/$ad/ornekler"
crlf ornekler/github-windows.yml "$insa/zip/$ad/ornekler/github-windows.yml"
zip_dosyalari=(imzala.exe dogrula.exe imzala-ci.cmd README.txt imzala.html dogrula.html LISANSLAR.txt
  ornekler/github-windows.yml)
find "$insa/zip/$ad" -type f -exec chmod 644 {} +
chmod 755 "$insa/zip/$ad"/*.exe
find "$insa/zip/$ad" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# -X leaves out the extra fields (owners, exact times); the names are listed in a fixed order.
(cd "$insa/zip" && zip -q -X -D -9 "$kok/dist/$ad.zip" "${zip_dosyalari[@]/#/$ad/}")

# The source of exactly this commit: git archive takes every time stamp from the commit.
git archive --format=tar --prefix="imzala-$surum/" "$commit" | gzip -9n >"dist/imzala-$surum-source.tar.gz"

(cd dist && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
bash betikler/insa_bilgisi.sh "$commit" "$SOURCE_DATE_EPOCH" >"dist/imzala-$surum-buildinfo.txt"
echo "$commit" >"$insa/commit"
echo "surum: $surum ($commit), dist/:" >&2
cat dist/SHA256SUMS >&2
