#!/usr/bin/env bash
# Rebuilds the release of the current commit in a fresh clone in another directory, later, and
# again from its unpacked source archive, and compares each with dist/ byte for byte: packages,
# tarball, zip, source archive, and the executables as linked. The signature of SHA256SUMS, made only where the release key is, is left out.
# Makes dist/ first if it is missing or from another commit. About as long as betikler/surum.sh itself.
#   yeniden_uret.sh [DIR]
# DIR, when given, is the fresh clone of the second build: one that already holds the release of
# HEAD, made after the first (betikler/surum_anahtari_test.sh keeps one for betikler/test.sh), is
# compared as it is; any other is made so. Its build-info file must match too, settings and all.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
# A tree with uncommitted changes, which surum.sh refuses, is compared as committed: the first
# build is then the one in build-klon/ (made by betikler/surum_test.sh, or here).
birinci="$kok"
. "$kok/betikler/kaynak.sh"
if kaynak_degismis "$kok"; then
  echo "yeniden_uret: kaydedilmemis degisiklikler var: HEAD iki klonda karsilastiriliyor" >&2
  birinci="$kok/build-klon"
  bash betikler/head_klonu.sh "$birinci"
elif [ ! -f dist/SHA256SUMS ] || [ "$(cat build-surum/commit 2>/dev/null)" != "$(kaynak_commit "$kok")" ]; then
  bash betikler/surum.sh
fi
# The second build gets the contact settings the first one was given, as its build-info file
# lists them; the release key it does not need: the signature is left out of the comparison.
unset IMZALA_BAKIMCI_ADI IMZALA_BAKIMCI_ADRESI IMZALA_ANASAYFA IMZALA_HATA_ADRESI \
  IMZALA_SURUM_ANAHTARI IMZALA_SURUM_ANAHTARI_DOSYASI
while IFS= read -r satir; do
  export "${satir%%: *}=${satir#*: }"
done < <(sed -n 's/^  \(IMZALA_[A-Z_]*: \)/\1/p' "$birinci"/dist/*-buildinfo.txt)
ikinci="$calisma/imzala"
if [ $# -ge 1 ]; then
  ikinci="$(mkdir -p "$1" && cd "$1" && pwd)"
  # A release made before the first one would not be a later rebuild.
  if [ -f "$ikinci/build-surum/commit" ] && [ "$ikinci/build-surum/commit" -ot "$birinci/build-surum/commit" ]; then
    echo "yeniden_uret: $ikinci birinci derlemeden once yapilmis: yeniden yapiliyor" >&2
    rm -rf "$ikinci/build-surum"
  fi
fi
bash betikler/head_klonu.sh "$ikinci"

farkli=0
karsilastir() {
  if cmp -s "$1" "$2"; then
    echo "yeniden_uret: ayni: ${1#"$birinci"/}"
  else
    echo "yeniden_uret: FARKLI: ${1#"$birinci"/} ile $2" >&2
    cmp -l "$1" "$2" 2>&1 | head -n 5 >&2 || true
    farkli=1
  fi
}
for f in "$birinci"/dist/*; do
  [ "${f##*/}" != SHA256SUMS.imza.json ] || continue
  karsilastir "$f" "$ikinci/dist/${f##*/}"
done
for f in linux/araclar/imzala/imzala linux/araclar/dogrula/dogrula \
    deb/araclar/imzala/imzala deb/araclar/dogrula/dogrula \
    windows/araclar/imzala/imzala.exe windows/araclar/dogrula/dogrula.exe; do
  karsilastir "$birinci/build-surum/$f" "$ikinci/build-surum/$f"
done
# The signature, made only where the release key is, is not counted.
imzasiz_sayi() { find "$1" -mindepth 1 -maxdepth 1 ! -name SHA256SUMS.imza.json | wc -l; }
[ "$(imzasiz_sayi "$ikinci/dist")" -eq "$(imzasiz_sayi "$birinci/dist")" ] || {
  echo "yeniden_uret: dist/ dosya sayisi farkli" >&2
  farkli=1
}
(cd "$birinci/dist" && sha256sum --quiet -c "$ikinci/dist/SHA256SUMS") || farkli=1

# Once more from the release's own source archive, unpacked, as a packager who has nothing else
# rebuilds it: surum.sh takes the commit and its time from the archive.
mkdir "$calisma/arsiv"
tar -C "$calisma/arsiv" -xzf "$birinci"/dist/imzala-*-source.tar.gz
ucuncu="$(echo "$calisma"/arsiv/imzala-*)"
if bash "$ucuncu/betikler/surum.sh"; then
  for f in "$birinci"/dist/*; do
    [ "${f##*/}" != SHA256SUMS.imza.json ] || continue
    karsilastir "$f" "$ucuncu/dist/${f##*/}"
  done
  for f in linux/araclar/imzala/imzala deb/araclar/imzala/imzala windows/araclar/imzala/imzala.exe; do
    karsilastir "$birinci/build-surum/$f" "$ucuncu/build-surum/$f"
  done
else
  echo "yeniden_uret: kaynak arsivinden surum.sh basarisiz" >&2
  farkli=1
fi
exit "$farkli"
