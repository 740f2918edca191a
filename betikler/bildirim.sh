#!/usr/bin/env bash
# Writes the licence and source notices of a release's executables to OUT:
#   bildirim.sh linux|deb|windows VERSION COMMIT OUT
# The project's own code is under the ISC licence (LICENSE). The executables also carry
# third-party code whose licences travel with them: the static ones (the tarball's and the zip's)
# every library they link, the Debian package's only what is compiled in, since it links Debian's
# shared libraries, which bring their own copyright files. The texts are taken from the Debian
# packages the build linked, as installed on this machine (their copyright files and the common
# licence texts those files refer to), so they match the exact library versions inside; nothing
# here is copied by hand.
#
# linux, deb: the copyright file of the tarball and of the Debian package, machine-readable (DEP-5):
#   a Debian system has the common licences in /usr/share/common-licenses, so they are referred to
#   there.
# windows: LISANSLAR.txt for the zip, every text in full, since nothing else carries them there.
set -euo pipefail
[ $# -eq 4 ] || { echo "kullanim: $0 linux|deb|windows SURUM COMMIT CIKTI" >&2; exit 2; }
platform="$1" surum="$2" commit="$3" cikti="$4"

# Component, licence, the development package whose library is linked in, and (Linux) the
# licence's short name in the copyright file. On Windows the fourth field "kaynaktan" marks a
# library that betikler/sodyum_mingw.sh built from the Debian source package of that package's
# exact version, since Debian packages no mingw-w64 build of it.
baglanti=statik
case "$platform" in
linux)
  baslik="Linux x86-64"
  parcalar=(
    "libgcrypt|LGPL-2.1-or-later|libgcrypt20-dev|LGPL-2.1+"
    "libgpg-error|LGPL-2.1-or-later|libgpg-error-dev|LGPL-2.1+"
    "libsodium|ISC (a few files BSD-2-clause, CC0 or public domain: see its copyright file)|libsodium-dev|ISC"
    "GNU C library (glibc)|LGPL-2.1-or-later|libc6-dev|LGPL-2.1+"
    "libstdc++ (GNU C++ library)|GPL-3.0-or-later WITH GCC-exception-3.1|libstdc++-12-dev|GPL-3+ with GCC-3.1 exception"
    "libgcc (GCC runtime)|GPL-3.0-or-later WITH GCC-exception-3.1|libgcc-12-dev|GPL-3+ with GCC-3.1 exception"
    "nlohmann/json (dogrula only)|MIT|nlohmann-json3-dev|Expat"
  ) ;;
deb)
  # The shared libraries are Depends of the package; what stays inside is header-only.
  baslik="Debian package"
  baglanti=paylasilan
  parcalar=(
    "nlohmann/json (dogrula only)|MIT|nlohmann-json3-dev|Expat"
  ) ;;
windows)
  baslik="Windows x86-64"
  parcalar=(
    "libgcrypt|LGPL-2.1-or-later|libgcrypt-mingw-w64-dev"
    "libgpg-error|LGPL-2.1-or-later|libgpg-error-mingw-w64-dev"
    "libsodium|ISC (a few files BSD-2-clause, CC0 or public domain: see its copyright file)|libsodium-dev|kaynaktan"
    "libstdc++ and libgcc (GCC runtime)|GPL-3.0-or-later WITH GCC-exception-3.1|g++-mingw-w64-x86-64-posix"
    "mingw-w64 runtime and winpthreads|ZPL-2.1 (runtime), MIT and BSD-3-clause (winpthreads); file by file below|mingw-w64-x86-64-dev"
    "nlohmann/json (dogrula.exe only)|MIT|nlohmann-json3-dev"
  ) ;;
*) echo "bildirim: bilinmeyen platform: $platform" >&2; exit 2 ;;
esac

kok="$(cd "$(dirname "$0")/.." && pwd)"

kaynak_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
# snapshot.debian.org keeps every version of every source package Debian has published.
snapshot() { printf 'https://snapshot.debian.org/package/%s/%s/' "$1" "${2//+/%2B}"; }

# What the executables are made of, as plain text: the commit, then each component with the Debian
# source package it was built from and where to get that source.
bilesenler() {
  echo "imzala and dogrula are built from the imzala sources at commit"
  echo "$commit. That commit's GELISTIRME.md (\"Rebuilding a release\")"
  echo "says how to rebuild these executables byte for byte, and so how to relink them with a"
  echo "modified version of any library below."
  echo
  if [ "$baglanti" = statik ]; then
    echo "The executables are statically linked and contain these components, taken from"
    echo "Debian 12 packages:"
  else
    echo "The executables link Debian's shared libraries dynamically: the package's Depends"
    echo "field names them, and each of those packages installs its own copyright file. The"
    echo "executables contain these components, compiled in from Debian 12 packages:"
  fi
  echo
  for p in "${parcalar[@]}"; do
    IFS='|' read -r ad lisans paket nasil <<<"$p"
    read -r kaynak surumu <<<"$(kaynak_of "$paket")"
    echo "- $ad"
    echo "  licence: $lisans"
    if [ "$nasil" = kaynaktan ]; then
      echo "  built for mingw-w64 by the imzala sources (betikler/sodyum_mingw.sh) from the Debian"
    else
      echo "  from the binary package $paket, built from the Debian"
    fi
    echo "  source package $kaynak $surumu; its complete source: apt-get source $kaynak=$surumu, or"
    echo "  $(snapshot "$kaynak" "$surumu")"
    # A package built from another package's source (the cross compiler's runtime from GCC's)
    # names that source in Built-Using: it is part of the complete source too.
    kullanilan="$(dpkg-query -W -f='${Built-Using}' "$paket")"
    IFS=',' read -r -a kullanilanlar <<<"$kullanilan"
    for k in "${kullanilanlar[@]}"; do
      read -r kad _ ksurum <<<"${k//[()]/}"
      [ -n "$kad" ] || continue
      echo "  built using the Debian source package $kad $ksurum: apt-get source $kad=$ksurum, or"
      echo "  $(snapshot "$kad" "$ksurum")"
    done
  done
}

# A copyright file's real path, for printing each shared file once.
telif_dosyasi() {
  local dosya="/usr/share/doc/$1/copyright"
  [ -f "$dosya" ] || { echo "bildirim: $dosya yok" >&2; exit 1; }
  readlink -f "$dosya"
}

# Text as the body of a field in a Debian control-style file: each line indented by one space,
# an empty line as " .".
alan_govdesi() { sed -e 's/^[[:space:]]*$/./' -e 's/^/ /'; }

# The stand-alone licence paragraph NAME of a DEP-5 file: "License: NAME" right after a blank line,
# up to the next blank line.
lisans_paragrafi() {
  awk -v ad="License: $2" 'onceki == "" && $0 == ad { yaz = 1 } yaz && /^$/ { exit } yaz { print }
    { onceki = $0 }' "$1"
}

# Whether a component's licence has the short name NAME.
kullaniliyor() {
  local p
  for p in "${parcalar[@]}"; do [ "${p##*|}" = "$1" ] && return 0; done
  return 1
}

proje_ayari() { # NAME: its value in paket/iletisim.cmake
  sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$(dirname "$0")/../paket/iletisim.cmake"
}

dep5() {
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: imzala"
  # The home page: the release's (IMZALA_ANASAYFA, as betikler/surum.sh takes it), else the
  # project's (paket/iletisim.cmake), unless that is still the placeholder.
  local anasayfa="${IMZALA_ANASAYFA:-$(proje_ayari imzala_proje_anasayfa)}"
  if [ "$anasayfa" != "https://imzala.invalid/" ]; then
    echo "Source: $anasayfa"
    echo " commit $commit (version $surum)"
  else
    echo "Source: the imzala repository, commit $commit (version $surum)"
  fi
  echo "Comment:"
  bilesenler | alan_govdesi
  echo " ."
  echo " In the Files paragraphs below, embedded/SOURCE/* stands for the part of"
  echo " /usr/bin/imzala and /usr/bin/dogrula built from the Debian source package SOURCE;"
  echo " each such paragraph carries that package's own copyright file as its Comment."
  echo
  echo "Files: *"
  echo "Copyright: 2026 imzala gelistiricileri"
  echo "License: ISC"
  echo
  echo "Files: testler/veri/ed25519_kenar_durumlari.json"
  echo "Copyright: 2020 K. Chalkias, F. Garillot, V. Nikolaenko (ed25519-speccheck)"
  echo "License: Apache-2.0"
  echo "Comment: A test fixture in the source tree (testler/veri/KAYNAK.md); not part of the"
  echo " executables."
  local gorulen=() p ad lisans paket kisa kaynak gercek g
  for p in "${parcalar[@]}"; do
    IFS='|' read -r ad lisans paket kisa <<<"$p"
    read -r kaynak _ <<<"$(kaynak_of "$paket")"
    gercek="$(telif_dosyasi "$paket")"
    for g in "${gorulen[@]}"; do [ "$g" = "$kaynak" ] && continue 2; done
    gorulen+=("$kaynak")
    echo
    echo "Files: embedded/$kaynak/*"
    echo "Copyright: the holders named in the Comment below ($ad)"
    echo "License: $kisa"
    echo "Comment: /usr/share/doc/$paket/copyright of Debian 12:"
    alan_govdesi <"$gercek"
  done
  echo
  echo "License: ISC"
  alan_govdesi <"$kok/LICENSE"
  echo
  echo "License: Apache-2.0"
  echo " The full text of the Apache License, version 2.0, is in"
  echo " /usr/share/common-licenses/Apache-2.0 on a Debian system."
  # A licence paragraph no Files paragraph names is one lintian reports.
  if kullaniliyor "LGPL-2.1+"; then
    echo
    echo "License: LGPL-2.1+"
    echo " This library is free software; you can redistribute it and/or modify it under the"
    echo " terms of the GNU Lesser General Public License as published by the Free Software"
    echo " Foundation; either version 2.1 of the License, or (at your option) any later version."
    echo " ."
    tam_metin_yeri LGPL-2.1 "the GNU Lesser General Public License, version 2.1,"
  fi
  if kullaniliyor "GPL-3+ with GCC-3.1 exception"; then
    echo
    echo "License: GPL-3+ with GCC-3.1 exception"
    echo " GCC is free software; you can redistribute it and/or modify it under the terms of the"
    echo " GNU General Public License as published by the Free Software Foundation; either"
    echo " version 3, or (at your option) any later version, with the GCC Runtime Library"
    echo " Exception, version 3.1, whose full text is in the Comment of the embedded/gcc-12/*"
    echo " paragraph above."
    echo " ."
    tam_metin_yeri GPL-3 "the GNU General Public License, version 3,"
  fi
  echo
  lisans_paragrafi "$(telif_dosyasi nlohmann-json3-dev)" Expat
  [ "$platform" != linux ] || ortak_lisanslar
}

# Where a common licence's full text is: on a Debian system for the package, whose Depends bring
# it; in this file for the tarball, which goes to any Linux with the code linked in.
tam_metin_yeri() { # NAME, what it is
  if [ "$platform" = linux ]; then
    echo " The full text of $2 is the stand-alone License: $1 paragraph below."
  else
    echo " The full text of $2 is in"
    echo " /usr/share/common-licenses/$1 on a Debian system."
  fi
}

# The tarball's: every common licence the linked components' copyright files name, in full, each
# once, under the name of the file it is (GPL and LGPL are links to a numbered version).
ortak_lisanslar() {
  local p paket metinler=() ad gercek g
  for p in "${parcalar[@]}"; do
    IFS='|' read -r _ _ paket _ <<<"$p"
    metinler+=("$(telif_dosyasi "$paket")")
  done
  for ad in $(cat "${metinler[@]}" | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]' |
      xargs -n1 readlink -f | sort -u) /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/LGPL-2.1; do
    for g in "${gorulen_metinler[@]}"; do [ "$g" = "$ad" ] && continue 2; done
    [ -f "$ad" ] || { echo "bildirim: $ad yok" >&2; exit 1; }
    gorulen_metinler+=("$ad")
    echo
    echo "License: ${ad##*/}"
    alan_govdesi <"$ad"
  done
}
gorulen_metinler=()

duz_metin() {
  echo "imzala $surum, $baslik: licences and where the sources are"
  echo
  echo "imzala and dogrula are under the ISC licence:"
  echo
  cat "$kok/LICENSE"
  echo
  bilesenler
  echo
  echo "The copyright files of those packages follow, then the full texts of the licences they"
  echo "refer to."
  local gorulen=() metinler=() p ad lisans paket dosya gercek g
  for p in "${parcalar[@]}"; do
    IFS='|' read -r ad lisans paket _ <<<"$p"
    gercek="$(telif_dosyasi "$paket")"
    # Packages built from one source share one copyright file: it is printed once.
    for g in "${gorulen[@]}"; do [ "$g" = "$gercek" ] && continue 2; done
    gorulen+=("$gercek")
    echo
    echo "=============================================================================="
    echo "$ad: /usr/share/doc/$paket/copyright"
    echo "=============================================================================="
    echo
    cat "$gercek"
  done
  # The common licence texts named in those files, each once (GPL and LGPL are links to a
  # numbered version that may be named as well).
  for ad in $(cat "${gorulen[@]}" | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]' |
      sort -u); do
    gercek="$(readlink -f "$ad")"
    [ -f "$gercek" ] || { echo "bildirim: $ad yok" >&2; exit 1; }
    for g in "${metinler[@]}"; do [ "$g" = "$gercek" ] && continue 2; done
    metinler+=("$gercek")
    echo
    echo "=============================================================================="
    echo "$gercek"
    echo "=============================================================================="
    echo
    cat "$gercek"
  done
}

gecici="$(mktemp)"
trap 'rm -f "$gecici"' EXIT
if [ "$platform" != windows ]; then dep5 >"$gecici"; else duz_metin >"$gecici"; fi
mv "$gecici" "$cikti"
trap - EXIT
chmod 644 "$cikti"
