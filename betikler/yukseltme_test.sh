#!/usr/bin/env bash
# Runs the upgrades the READMEs describe, for real, from an older release to this one: the older is
# this release made again with version 0.0.1 and one file more, which the newer one dropped.
# - .deb: installed by dpkg into a scratch root with its own database, then the newer one over it:
#   the newer version is installed and the dropped file is gone;
# - tarball: unpacked into a scratch prefix laid out as Debian's /usr/local, removed with the
#   installed README's commands, then the newer one unpacked as the README says: no file of the
#   older one is left; and the removal commands alone leave the prefix's folders as they were;
# - zip: the older folder, the newer unzipped beside it, the older deleted: nothing of it is left.
#   yukseltme_test.sh DEB TGZ ZIP
set -euo pipefail
[ $# -eq 3 ] || { echo "kullanim: $0 DEB TGZ ZIP" >&2; exit 2; }
deb="$(readlink -f "$1")" tgz="$(readlink -f "$2")" zip="$(readlink -f "$3")"
kok="$(cd "$(dirname "$0")/.." && pwd)"
export LC_ALL=C
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
hatalar=0
hata() {
  echo "yukseltme_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}
eski=0.0.1
surum="$(dpkg-deb -f "$deb" Version)"
readme="$kok/paket/README-linux.txt"
# The README's commands of a section: its indented lines that start with sudo.
komutlar() { sed -n "/^$1\$/,/^[A-Z][a-z]* [a-z]*\$/p" "$readme" | sed -n 's/^  sudo //p'; }
kaldirma="$(komutlar 'Removing imzala' | grep '^rm \|^rmdir ')"
kurulum="$(komutlar 'Upgrading' | grep '^tar ')"
[ -n "$kaldirma" ] && [ -n "$kurulum" ] || hata "README-linux.txt: kaldirma ya da kurulum komutu yok"

# The Debian package: the older one built from this one's tree.
mkdir -p "$calisma/deb"
dpkg-deb -R "$deb" "$calisma/deb/agac"
sed -i "s/^Version: .*/Version: $eski/" "$calisma/deb/agac/DEBIAN/control"
echo eski >"$calisma/deb/agac/usr/share/doc/imzala/eski-dosya"
(cd "$calisma/deb/agac" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$calisma/deb/agac" "$calisma/deb/eski.deb" >/dev/null
kokd="$calisma/deb/kok"
vt="$kokd/var/lib/dpkg"
mkdir -p "$vt/info" "$vt/updates"
touch "$vt/available" "$vt/status"
for paket in "$calisma/deb/eski.deb" "$deb"; do
  dpkg --root="$kokd" --force-depends --install "$paket" >"$calisma/dpkg.txt" 2>&1 ||
    hata "dpkg --install $(basename "$paket"): $(cat "$calisma/dpkg.txt")"
done
[ "$(dpkg --root="$kokd" -s imzala 2>/dev/null | sed -n 's/^Version: //p')" = "$surum" ] || hata "deb: $surum kurulu degil"
[ ! -e "$kokd/usr/share/doc/imzala/eski-dosya" ] || hata "deb: eski surumun dosyasi kaldi"
[ -x "$kokd/usr/bin/dogrula" ] || hata "deb: yeni surumun araclari yok"

# The tarball: the older one is this one under another top folder, with one file more.
mkdir -p "$calisma/tar"
tar -C "$calisma/tar" -xzf "$tgz"
ust="$(ls "$calisma/tar")"
mv "$calisma/tar/$ust" "$calisma/tar/imzala-$eski-linux-x86_64"
echo eski >"$calisma/tar/imzala-$eski-linux-x86_64/share/doc/imzala/eski-dosya"
tar -C "$calisma/tar" -czf "$calisma/eski.tar.gz" "imzala-$eski-linux-x86_64"
# A prefix as Debian makes /usr/local.
onek_yap() {
  rm -rf "$calisma/onek"
  mkdir -p "$calisma/onek"/{bin,etc,games,include,lib,sbin,share/man,src}
}
calistir() { # commands, with /usr/local the scratch prefix and the release's name
  (cd "$calisma" && bash -e -c "$(sed "s|/usr/local|$calisma/onek|g; s|imzala-VERSION-|${2:-}|g" <<<"$1")") ||
    hata "komutlar: durum $?:"$'\n'"$1"
}
onek_yap
oncesi="$(cd "$calisma/onek" && find . | sort)"
cp "$calisma/eski.tar.gz" "$calisma/imzala-$eski-linux-x86_64.tar.gz"
calistir "$kurulum" "imzala-$eski-"
[ -f "$calisma/onek/share/doc/imzala/eski-dosya" ] || hata "tarball: eski surum kurulmadi"
calistir "$kaldirma"
esit_agac="$(cd "$calisma/onek" && find . | sort)"
[ "$esit_agac" = "$oncesi" ] || hata "tarball: kaldirma komutlari oneki eski haline getirmedi:"$'\n'"$(diff <(echo "$oncesi") <(echo "$esit_agac"))"
calistir "$kurulum" "imzala-$eski-"
calistir "$kaldirma"
cp "$tgz" "$calisma/"
calistir "$kurulum" "imzala-$surum-"
[ ! -e "$calisma/onek/share/doc/imzala/eski-dosya" ] || hata "tarball: eski surumun dosyasi kaldi"
[ -x "$calisma/onek/bin/dogrula" ] || hata "tarball: yeni surumun araclari yok"

# The zip: the older folder, the newer unzipped beside it, the older deleted.
mkdir -p "$calisma/zip/Tools"
(cd "$calisma/zip" && unzip -q "$zip" -d yeni)
ust="$(ls "$calisma/zip/yeni")"
cp -r "$calisma/zip/yeni/$ust" "$calisma/zip/Tools/imzala-$eski-windows-x86_64"
echo eski >"$calisma/zip/Tools/imzala-$eski-windows-x86_64/eski-dosya.txt"
(cd "$calisma/zip" && unzip -q "$zip" -d Tools)
rm -rf "$calisma/zip/Tools/imzala-$eski-windows-x86_64"
[ "$(ls "$calisma/zip/Tools")" = "$ust" ] || hata "zip: klasorler: $(ls "$calisma/zip/Tools")"
[ -z "$(find "$calisma/zip/Tools" -name 'eski-dosya*')" ] || hata "zip: eski surumun dosyasi kaldi"

if [ "$hatalar" -ne 0 ]; then
  echo "yukseltme_test: $hatalar hata" >&2
  exit 1
fi
echo "yukseltme_test: tamam"
