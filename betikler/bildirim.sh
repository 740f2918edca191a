#!/usr/bin/env bash
# Writes the licence and source notices of a release's executables to OUT:
#   bildirim.sh linux|windows VERSION COMMIT OUT
# The executables are static, so they carry third-party code whose licences travel with them. The
# texts are taken from the Debian packages the build linked, as installed on this machine (their
# copyright files and the common licence texts those files refer to), so they match the exact
# library versions inside; nothing here is copied by hand.
set -euo pipefail
[ $# -eq 4 ] || { echo "kullanim: $0 linux|windows SURUM COMMIT CIKTI" >&2; exit 2; }
platform="$1" surum="$2" commit="$3" cikti="$4"

# Component, licence, and the development package whose library is linked in.
case "$platform" in
linux)
  baslik="Linux x86-64"
  parcalar=(
    "libgcrypt|LGPL-2.1-or-later|libgcrypt20-dev"
    "libgpg-error|LGPL-2.1-or-later|libgpg-error-dev"
    "GNU C library (glibc)|LGPL-2.1-or-later|libc6-dev"
    "libstdc++ (GNU C++ library)|GPL-3.0-or-later WITH GCC-exception-3.1|libstdc++-12-dev"
    "libgcc (GCC runtime)|GPL-3.0-or-later WITH GCC-exception-3.1|libgcc-12-dev"
    "nlohmann/json (dogrula only)|MIT|nlohmann-json3-dev"
  ) ;;
windows)
  baslik="Windows x86-64"
  parcalar=(
    "libgcrypt|LGPL-2.1-or-later|libgcrypt-mingw-w64-dev"
    "libgpg-error|LGPL-2.1-or-later|libgpg-error-mingw-w64-dev"
    "libstdc++ and libgcc (GCC runtime)|GPL-3.0-or-later WITH GCC-exception-3.1|g++-mingw-w64-x86-64-posix"
    "mingw-w64 runtime and winpthreads|ZPL-2.1 (runtime), MIT and BSD-3-clause (winpthreads); file by file below|mingw-w64-x86-64-dev"
    "nlohmann/json (dogrula.exe only)|MIT|nlohmann-json3-dev"
  ) ;;
*) echo "bildirim: bilinmeyen platform: $platform" >&2; exit 2 ;;
esac

kaynak_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
# snapshot.debian.org keeps every version of every source package Debian has published.
snapshot() { printf 'https://snapshot.debian.org/package/%s/%s/' "$1" "${2//+/%2B}"; }

gecici="$(mktemp)"
trap 'rm -f "$gecici"' EXIT
{
  echo "imzala $surum, $baslik: third-party licences and where the sources are"
  echo
  echo "imzala and dogrula are built from the imzala sources at commit"
  echo "$commit (tag v$surum of the imzala repository). That"
  echo "commit's README.md says how to rebuild these executables byte for byte, and so how to"
  echo "relink them with a modified version of any library below."
  echo
  echo "The executables are statically linked and contain these components, taken from"
  echo "Debian 12 packages:"
  echo
  for p in "${parcalar[@]}"; do
    IFS='|' read -r ad lisans paket <<<"$p"
    read -r kaynak surumu <<<"$(kaynak_of "$paket")"
    echo "- $ad"
    echo "  licence: $lisans"
    echo "  from the binary package $paket, built from the Debian source package"
    echo "  $kaynak $surumu; its complete source: apt-get source $kaynak=$surumu, or"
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
  echo
  echo "The copyright files of those packages follow, then the full texts of the licences they"
  echo "refer to."
  gorulen=()
  for p in "${parcalar[@]}"; do
    IFS='|' read -r ad lisans paket <<<"$p"
    dosya="/usr/share/doc/$paket/copyright"
    [ -f "$dosya" ] || { echo "bildirim: $dosya yok" >&2; exit 1; }
    gercek="$(readlink -f "$dosya")"
    # Packages built from one source share one copyright file: it is printed once.
    for g in "${gorulen[@]}"; do [ "$g" = "$gercek" ] && continue 2; done
    gorulen+=("$gercek")
    echo
    echo "=============================================================================="
    echo "$ad: /usr/share/doc/$paket/copyright"
    echo "=============================================================================="
    echo
    cat "$dosya"
  done
  # The common licence texts named in those files, each once (GPL and LGPL are links to a
  # numbered version that may be named as well).
  metinler=()
  for ad in $(cat "${gorulen[@]}" | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]' |
      sort -u); do
    gercek="$(readlink -f "$ad")"
    [ -f "$gercek" ] || { echo "bildirim: $ad yok" >&2; exit 1; }
    for g in "${metinler[@]}"; do [ "$g" = "$gercek" ] && continue 2; done
    metinler+=("$gercek")
    ad="$gercek"
    echo
    echo "=============================================================================="
    echo "$ad"
    echo "=============================================================================="
    echo
    cat "$ad"
  done
} >"$gecici"
mv "$gecici" "$cikti"
trap - EXIT
chmod 644 "$cikti"
