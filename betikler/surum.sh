#!/usr/bin/env bash
# Makes a release of the commit checked out, or of the unpacked source archive it runs in, in dist/,
# installing what is missing:
#   imzala_VERSION_amd64.deb              Debian package (tools linked to Debian's shared
#                                         libraries, manual pages, CI recipes, notices)
#   imzala-VERSION-linux-x86_64.tar.gz    static tools, the same pages and recipes, for any Linux
#   imzala-VERSION-windows-x86_64.zip     imzala.exe, dogrula.exe, imzala-ci.cmd, HTML manuals, a
#                                         README for Windows, the release key, the changes, the
#                                         Windows workflow, notices
#   imzala-VERSION-source.tar.gz          the commit's source tree (git archive)
#   imzala-VERSION-buildinfo.txt          the commit, its time, and the versions of every tool and
#                                         library the build used
#   SHA256SUMS                            over the five
#   SHA256SUMS.imza.json                  SHA256SUMS signed with the release key, when it is given
#                                         (IMZALA_SURUM_ANAHTARI, the key file's text, or
#                                         IMZALA_SURUM_ANAHTARI_DOSYASI, its path; read once, below,
#                                         and signed with by betikler/surum_imzasi.sh)
# The release is made in build-surum/dist and becomes dist/ only once it is complete and signed.
# The package's contact settings come from the environment: IMZALA_BAKIMCI_ADI and
# IMZALA_BAKIMCI_ADRESI (the Debian maintainer), IMZALA_ANASAYFA (the home page) and
# IMZALA_HATA_ADRESI (where to report problems); the last two default to paket/iletisim.cmake's.
# A missing one, or a placeholder, is named.
# The version is the CMake project's. Everything is rebuilt from scratch in build-surum/, and every
# time stamp in the output is the last commit's, so that the same commit gives the same bytes in
# any directory, at any time (betikler/yeniden_uret.sh checks this).
set -euo pipefail
# The release key is read once, here, and never again from the environment: the environment block
# the kernel gave this process keeps a variable whatever unset does, and every program of the same
# user can read it in /proc for the whole build. So the script starts itself again with a clean
# environment, the key on a pipe (descriptor 3), held from then on in a variable no program gets.
# bash -x would print every line that touches the key: those lines run with the trace off.
{ iz=$-; set +x; } 2>/dev/null
if [ "${IMZALA_SURUM_ASAMA:-}" != temiz ]; then
  if [ -n "${IMZALA_SURUM_ANAHTARI:-}" ] && [ -n "${IMZALA_SURUM_ANAHTARI_DOSYASI:-}" ]; then
    echo "surum: IMZALA_SURUM_ANAHTARI ile IMZALA_SURUM_ANAHTARI_DOSYASI birlikte verilmis: biri yeter" >&2
    exit 1
  fi
  anahtar="${IMZALA_SURUM_ANAHTARI:-}"
  if [ -n "${IMZALA_SURUM_ANAHTARI_DOSYASI:-}" ]; then
    anahtar="$(<"$IMZALA_SURUM_ANAHTARI_DOSYASI")" || {
      echo "surum: IMZALA_SURUM_ANAHTARI_DOSYASI okunamadi" >&2
      exit 1
    }
    [ -n "$anahtar" ] || { echo "surum: IMZALA_SURUM_ANAHTARI_DOSYASI bos" >&2; exit 1; }
  fi
  unset IMZALA_SURUM_ANAHTARI IMZALA_SURUM_ANAHTARI_DOSYASI
  # bash puts a here-string larger than a pipe holds in a temporary file: no key is near that.
  if [ "${#anahtar}" -gt 4096 ]; then
    echo "surum: surum anahtari okunamadi: bir anahtar dosyasi 4096 bayttan kisadir" >&2
    exit 1
  fi
  izle=()
  [[ $iz != *x* ]] || izle=(-x)
  IMZALA_SURUM_ASAMA=temiz exec bash "${izle[@]}" "$0" "$@" 3<<<"$anahtar"
fi
unset IMZALA_SURUM_ASAMA
# Set here, the key would have come past the first step, which unsets it: a caller's own variable
# named as the second step's marker.
if [ -n "${IMZALA_SURUM_ANAHTARI+x}${IMZALA_SURUM_ANAHTARI_DOSYASI+x}" ]; then
  echo "surum: IMZALA_SURUM_ASAMA ortamdan gelmis: betikler/surum.sh onsuz calistirin" >&2
  exit 1
fi
IFS= read -r -d '' surum_anahtari <&3 || true
exec 3<&-
[[ $iz != *x* ]] || set -x
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
# Only the release check signs with a throwaway key, which it names here; such a release is never
# one to publish, and the line says so.
acik_dosyasi="$kok/paket/surum-anahtari.pub"
if [ -n "${IMZALA_SURUM_DENEME_ACIK:-}" ]; then
  acik_dosyasi="$IMZALA_SURUM_DENEME_ACIK"
  echo "surum: IMZALA_SURUM_DENEME_ACIK verildi: imza $acik_dosyasi ile dogrulanir, bu surum yayimlanmaz" >&2
fi
unset IMZALA_SURUM_DENEME_ACIK
bash betikler/kur.sh surum >&2

# A release is a commit, rebuilt by others from that commit alone: from a git work tree that is
# that commit, or from the commit's unpacked source archive, which names it. A tree that is
# neither, or a work tree that differs from its commit, could not be rebuilt.
. "$kok/betikler/kaynak.sh"
if ! commit="$(kaynak_commit "$kok")"; then
  echo "surum: $kok ne bir git calisma agaci ne de acilmis bir kaynak arsivi: surum bir git klonundan ya da kaynak arsivinden yapilir" >&2
  exit 1
fi
if kaynak_degismis "$kok"; then
  echo "surum: kaydedilmemis degisiklikler var: once commit edin (ya da git stash)" >&2
  exit 1
fi
# A wrong key is named before anything is built, not after the whole build: its public key, which
# OpenSSL derives from the seed (the fixed DER header of an Ed25519 private key before it), must be
# the published one. The signing step checks it again with the tools it signs with.
anahtari_denetle() {
  { local iz=$-; set +x; } 2>/dev/null
  local acik bulunan
  acik="$(tr -d '[:space:]' <"$acik_dosyasi")"
  bulunan="$({ printf '\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20'
    printf '%s' "$surum_anahtari" | tr -d '[:space:]' | base64 -d 2>/dev/null | head -c 32; } |
    openssl pkey -inform DER -pubout -outform DER 2>/dev/null | tail -c 32 | base64)" || bulunan=
  [[ $iz != *x* ]] || set -x
  if [ -z "$bulunan" ]; then
    echo "surum: surum anahtari okunamadi: hicbir sey derlenmedi" >&2
    exit 1
  fi
  if [ "$bulunan" != "$acik" ]; then
    echo "surum: surum anahtarinin acik anahtari $bulunan, ${acik_dosyasi#"$kok"/} ise $acik: hicbir sey derlenmedi" >&2
    exit 1
  fi
}
anahtar_var() {
  { local iz=$-; set +x; } 2>/dev/null
  local var=1
  [ -n "${surum_anahtari//[[:space:]]/}" ] || var=
  [[ $iz != *x* ]] || set -x
  [ -n "$var" ]
}
if anahtar_var; then
  anahtari_denetle
else
  echo "surum: IMZALA_SURUM_ANAHTARI ya da IMZALA_SURUM_ANAHTARI_DOSYASI yok: SHA256SUMS imzalanmayacak" >&2
fi
kaynak_git "$kok" || echo "surum: kaynak arsivinden, commit $commit" >&2
# Every time stamp is the commit's own time, whatever the environment says: a rebuild needs
# nothing but the commit to come out the same.
SOURCE_DATE_EPOCH="$(kaynak_zamani "$kok")"
export SOURCE_DATE_EPOCH
# Umask, locale and time zone reach file modes, sort orders and the zip's DOS times.
umask 022
export LC_ALL=C TZ=UTC
# Compiler and linker flags come from the project alone: an exported CXXFLAGS would change every
# executable.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# The home page and the problem address not given are the project's (paket/iletisim.cmake); while
# that file holds placeholders they count as not given.
proje_ayari() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" paket/iletisim.cmake; }
eksik=()
for ayar in IMZALA_BAKIMCI_ADI IMZALA_BAKIMCI_ADRESI; do
  [ -n "${!ayar:-}" ] || eksik+=("$ayar")
done
[ -n "${IMZALA_ANASAYFA:-}" ] || [[ $(proje_ayari imzala_proje_anasayfa) != *.invalid/ ]] || eksik+=(IMZALA_ANASAYFA)
[ -n "${IMZALA_HATA_ADRESI:-}" ] || [[ $(proje_ayari imzala_proje_hata_adresi) != *@invalid ]] || eksik+=(IMZALA_HATA_ADRESI)
if [ ${#eksik[@]} -ne 0 ]; then
  echo "surum: ${eksik[*]} verilmedi: paket yer tutucularla yapiliyor (yayimlanacak bir surum icin verin)" >&2
fi
iletisim=(-DIMZALA_BAKIMCI_ADI="${IMZALA_BAKIMCI_ADI:-imzala gelistiricileri}"
  -DIMZALA_BAKIMCI_ADRESI="${IMZALA_BAKIMCI_ADRESI:-}" -DIMZALA_ANASAYFA="${IMZALA_ANASAYFA:-}"
  -DIMZALA_HATA_ADRESI="${IMZALA_HATA_ADRESI:-}")

# The release is made in a staging folder and becomes dist/ only once signed: a build or a signing
# that fails leaves no dist/, rather than one that looks ready to upload. An older dist/ goes at
# once, so that it is never taken for this one.
insa="$kok/build-surum"
cikti="$insa/dist"
rm -rf "$insa" dist
mkdir -p "$insa" "$cikti"

# Linux, twice. The Debian package's tools link Debian's shared libraries, which get the
# distribution's security updates; CPack makes the package and its Depends. The tarball's are
# static, for any distribution. The executables in build-surum/linux and build-surum/deb keep
# their symbols, for hardening-check to read (betikler/surum_test.sh); CPack and the tarball's
# install strip them.
cmake -S . -B "$insa/deb" -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF -DIMZALA_STATIK=OFF \
  -DIMZALA_TELIF="$insa/copyright-deb" "${iletisim[@]}" >/dev/null
surum="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$insa/deb/CMakeCache.txt")"
[ -n "$surum" ] || { echo "surum: proje surumu okunamadi" >&2; exit 1; }
bash betikler/bildirim.sh deb "$surum" "$commit" "$insa/copyright-deb"
cmake --build "$insa/deb" -j"$(nproc)" >&2
cpack --config "$insa/deb/CPackConfig.cmake" -B "$insa/cpack" >&2
cp "$insa/cpack/imzala_${surum}_amd64.deb" "$cikti"/

cmake -S . -B "$insa/linux" -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF \
  -DIMZALA_TELIF="$insa/copyright-linux" "${iletisim[@]}" >/dev/null
bash betikler/bildirim.sh linux "$surum" "$commit" "$insa/copyright-linux"
cmake --build "$insa/linux" -j"$(nproc)" >&2
# The tarball holds the package's tree, under a prefix of its own, with the static tools and their
# notices.
ad="imzala-$surum-linux-x86_64"
cmake --install "$insa/linux" --strip --prefix "$insa/tar/$ad" >/dev/null
tar -C "$insa/tar" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" --mode='u=rwX,go=rX' -cf - "$ad" | gzip -9n >"$cikti/$ad.tar.gz"

# Windows: the cross build. The executables are linked stripped (-s): a separate strip of a
# Windows executable would stamp it with a time again, which the link left out.
cmake -S . -B "$insa/windows" -DCMAKE_TOOLCHAIN_FILE="$kok/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DIMZALA_TESTLER=OFF -DCMAKE_EXE_LINKER_FLAGS=-s >/dev/null
cmake --build "$insa/windows" -j"$(nproc)" >&2
ad="imzala-$surum-windows-x86_64"
cmake --install "$insa/windows" --prefix "$insa/zip-kurulum" >/dev/null
mkdir -p "$insa/zip/$ad"
cp "$insa/zip-kurulum/bin/imzala.exe" "$insa/zip-kurulum/bin/dogrula.exe" "$insa/zip/$ad/"
# Text files get Windows line ends, for Notepad and every other reader there; the cmd recipe has
# them already (.gitattributes).
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
# The source's README speaks of bash and apt; Windows users get their own, with the contact
# settings as the Linux build filled them in, and the published release key.
cmake -DGIRDI=paket/README-windows.txt -DCIKTI="$insa/README-windows.txt" \
  -DAYARLAR="$insa/linux/iletisim.cmake" -P cmake/yerlestir.cmake
sed "s/@SURUM@/$surum/g" "$insa/README-windows.txt" >"$insa/README.txt"
crlf "$insa/README.txt" "$insa/zip/$ad/README.txt"
bash betikler/bildirim.sh windows "$surum" "$commit" "$insa/LISANSLAR.txt"
crlf "$insa/LISANSLAR.txt" "$insa/zip/$ad/LISANSLAR.txt"
# The manual pages as HTML, which any browser opens; each links to the other's file. They are the
# pages the Linux build filled the contact settings in.
for sayfa in imzala dogrula; do
  (cd "$insa/linux/man" && mandoc -T html -O man=%N.html "$sayfa.1") >"$insa/zip/$ad/$sayfa.html"
done
# The release key checks the next release; the list of changes tells what it brings.
crlf paket/surum-anahtari.pub "$insa/zip/$ad/surum-anahtari.pub"
crlf "$insa/linux/belge/changelog" "$insa/zip/$ad/changelog.txt"
# The cmd recipe is a command beside the tools it runs; the workflow is an example to copy.
crlf ornekler/imzala-ci.cmd "$insa/zip/$ad/imzala-ci.cmd"
mkdir "$insa/zip/$ad/ornekler"
crlf ornekler/github-windows.yml "$insa/zip/$ad/ornekler/github-windows.yml"
zip_dosyalari=(imzala.exe dogrula.exe imzala-ci.cmd README.txt surum-anahtari.pub changelog.txt
  imzala.html dogrula.html LISANSLAR.txt ornekler/github-windows.yml)
find "$insa/zip/$ad" -type f -exec chmod 644 {} +
chmod 755 "$insa/zip/$ad"/*.exe
find "$insa/zip/$ad" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# -X leaves out the extra fields (owners, exact times); the names are listed in a fixed order.
(cd "$insa/zip" && zip -q -X -D -9 "$cikti/$ad.zip" "${zip_dosyalari[@]/#/$ad/}")

# The source of exactly this commit: git archive takes every time stamp from the commit. An
# unpacked archive is archived again by git from a repository of its own, holding the same tree in
# a commit of the same time; that commit's name in the archive's first header becomes the
# original's, which the archive carries. A file added to the unpacked tree, but for what
# .gitignore leaves out, goes into it too: the comparison then names the source archive.
if kaynak_git "$kok"; then
  git archive --format=tar --prefix="imzala-$surum/" "$commit" >"$insa/kaynak.tar"
else
  depo="$insa/kaynak-git"
  yeniden_arsivle() { GIT_DIR="$depo" GIT_WORK_TREE="$kok" git -c core.excludesFile=/dev/null "$@"; }
  yeniden_arsivle init -q
  yeniden_arsivle add -A
  gecici_commit="$(GIT_AUTHOR_NAME=imzala GIT_AUTHOR_EMAIL=imzala@invalid GIT_COMMITTER_NAME=imzala \
    GIT_COMMITTER_EMAIL=imzala@invalid GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH +0000" \
    GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH +0000" yeniden_arsivle commit-tree -m kaynak \
    "$(yeniden_arsivle write-tree)")"
  yeniden_arsivle archive --format=tar --prefix="imzala-$surum/" "$gecici_commit" >"$insa/kaynak-gecici.tar"
  # The global header's record, "52 comment=" and the 40 hex digits, starts the second block.
  [ "$(head -c 563 "$insa/kaynak-gecici.tar" | tail -c 51)" = "52 comment=$gecici_commit" ] || {
    echo "surum: git archive'in ilk basligi beklenen gibi degil" >&2
    exit 1
  }
  { head -c 523 "$insa/kaynak-gecici.tar"; printf '%s' "$commit"; tail -c +564 "$insa/kaynak-gecici.tar"; } >"$insa/kaynak.tar"
fi
gzip -9n <"$insa/kaynak.tar" >"$cikti/imzala-$surum-source.tar.gz"

bilgi="$cikti/imzala-$surum-buildinfo.txt"
bash betikler/insa_bilgisi.sh "$commit" "$SOURCE_DATE_EPOCH" >"$bilgi"
# The settings are part of what a rebuild needs (betikler/yeniden_uret.sh gives them back).
{
  echo
  echo "settings (the environment of betikler/surum.sh; placeholders for those not given):"
  for ayar in IMZALA_BAKIMCI_ADI IMZALA_BAKIMCI_ADRESI IMZALA_ANASAYFA IMZALA_HATA_ADRESI; do
    [ -z "${!ayar:-}" ] || echo "  $ayar: ${!ayar}"
  done
} >>"$bilgi"
(cd "$cikti" && sha256sum -- *.deb *.tar.gz *.zip *.txt >SHA256SUMS)
# The key reaches the signing step on its standard input, a pipe: no environment, no command line.
imzala_dist() {
  { local iz=$-; set +x; } 2>/dev/null
  local durum=0
  bash betikler/surum_imzasi.sh "$cikti" "$insa/linux/araclar/imzala/imzala" \
    "$insa/linux/araclar/dogrula/dogrula" "$acik_dosyasi" <<<"$surum_anahtari" || durum=$?
  surum_anahtari=
  [[ $iz != *x* ]] || set -x
  return "$durum"
}
if anahtar_var; then imzala_dist; fi
echo "$commit" >"$insa/commit"
mv "$cikti" dist
echo "surum: $surum ($commit), dist/:" >&2
cat dist/SHA256SUMS >&2
