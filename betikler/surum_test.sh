#!/usr/bin/env bash
# Checks the release in dist/ as a user receives it (betikler/surum.sh makes it; this script makes
# it first when it is missing or from another commit):
# - the Debian package holds exactly the stated files, owned by root, with the stated control
#   fields, and no dependency; unpacked with dpkg -x its static tools run and do what the manual
#   pages' examples show;
# - the tarball holds the same executables and pages; the zip holds the stripped Windows builds,
#   which run under wine and sign the same bytes as the Linux tools;
# - the notices name every linked component, its source and this commit;
# - SHA256SUMS verifies, and mandoc -T lint finds nothing in the pages.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
if [ ! -f dist/SHA256SUMS ] || [ "$(cat build-surum/commit 2>/dev/null)" != "$(git rev-parse HEAD)" ]; then
  bash betikler/surum.sh
fi
export LC_ALL=C

hatalar=0
hata() {
  echo "surum_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}
esit() { # what, expected, actual
  [ "$2" = "$3" ] || hata "$1: beklenen"$'\n'"$2"$'\n'"bulunan"$'\n'"$3"
}

surum="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-surum/linux/CMakeCache.txt)"
commit="$(git rev-parse HEAD)"
deb="dist/imzala_${surum}_amd64.deb"
tgz="dist/imzala-$surum-linux-x86_64.tar.gz"
zip="dist/imzala-$surum-windows-x86_64.zip"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT

# Checksums, over exactly the three files.
(cd dist && sha256sum --quiet -c SHA256SUMS) || hata "sha256sum -c SHA256SUMS"
esit "SHA256SUMS dosyalari" "$(printf '%s\n' "${deb#dist/}" "${tgz#dist/}" "${zip#dist/}" | sort)" \
  "$(awk '{print $2}' dist/SHA256SUMS | sort)"

# The package's files: modes, owners, paths.
esit "paket dosyalari" "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/dogrula
-rwxr-xr-x root/root ./usr/bin/imzala
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/imzala/
-rw-r--r-- root/root ./usr/share/doc/imzala/README.md
-rw-r--r-- root/root ./usr/share/doc/imzala/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/dogrula.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/imzala.1.gz" \
  "$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')"

# Control fields: which ones, and their values; static tools depend on nothing.
esit "kontrol alanlari" "Architecture Description Installed-Size Maintainer Package Priority Section Version" \
  "$(dpkg-deb -f "$deb" | sed -n 's/^\([A-Za-z-]*\):.*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')"
esit "Package" imzala "$(dpkg-deb -f "$deb" Package)"
esit "Version" "$surum" "$(dpkg-deb -f "$deb" Version)"
esit "Architecture" amd64 "$(dpkg-deb -f "$deb" Architecture)"
dpkg-deb -f "$deb" Description | grep "statically linked" >/dev/null || hata "Description statik baglamayi soylemiyor"
dpkg-deb -f "$deb" Description | grep "depend on no other package" >/dev/null ||
  hata "Description bagimlilik olmadigini soylemiyor"

# Unpacked into a scratch root: static executables, stripped, that run.
kok_deb="$calisma/deb"
dpkg -x "$deb" "$kok_deb"
for arac in imzala dogrula; do
  yol="$kok_deb/usr/bin/$arac"
  if readelf -l "$yol" | grep INTERP >/dev/null; then hata "$arac: dinamik baglanmis"; fi
  if readelf -S "$yol" | grep '\.symtab' >/dev/null; then hata "$arac: sembolleri silinmemis"; fi
  if "$yol" -h 2>"$calisma/h.txt"; then
    head -n 1 "$calisma/h.txt" | grep -x "Usage of $yol:" >/dev/null || hata "$arac -h: $(head -n 1 "$calisma/h.txt")"
  else
    hata "$arac -h: durum $?"
  fi
  cmp -s "$yol" "build-surum/linux/araclar/$arac/$arac" || hata "$arac: paketteki, derlenen degil"
done
python3 betikler/kilavuz_ornekleri.py "$kok_deb/usr/bin" man/imzala.1 man/dogrula.1 ||
  hata "kilavuz ornekleri paketteki araclarla tutmuyor"

# Manual pages: the package's are the sources, compressed without name or time; lint finds nothing
# (run beside each other, so that their cross-references resolve).
for sayfa in imzala.1 dogrula.1; do
  gz="$kok_deb/usr/share/man/man1/$sayfa.gz"
  zcat "$gz" | cmp -s - "man/$sayfa" || hata "$sayfa.gz kaynakla ayni degil"
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || hata "$sayfa.gz: gzip basliginda zaman var"
done
if ! lint="$( (cd man && mandoc -T lint imzala.1 dogrula.1) 2>&1)" || [ -n "$lint" ]; then
  hata "mandoc -T lint: $lint"
fi

# The tarball: the same tree under its own prefix, owned by root.
mkdir "$calisma/tar"
tar -C "$calisma/tar" -xzf "$tgz"
esit "tarball dosyalari" "$(cd "$kok_deb/usr" && find . | sort)" \
  "$(cd "$calisma/tar/imzala-$surum-linux-x86_64" && find . | sort)"
diff -r "$kok_deb/usr" "$calisma/tar/imzala-$surum-linux-x86_64" >/dev/null ||
  hata "tarball paketle ayni dosyalari tasimiyor"
[ -z "$(tar -tvzf "$tgz" | awk '$2 != "0/0"')" ] || hata "tarball'da root olmayan sahip"

# The zip: the stripped Windows builds, README and notices.
mkdir "$calisma/zip"
(cd "$calisma/zip" && unzip -q "$kok/$zip")
zd="$calisma/zip/imzala-$surum-windows-x86_64"
esit "zip dosyalari" "LISANSLAR.txt README.md dogrula.exe imzala.exe" "$(ls "$zd" | tr '\n' ' ' | sed 's/ $//')"
cmp -s "$zd/README.md" README.md || hata "zip'teki README.md farkli"
for arac in imzala dogrula; do
  cmp -s "$zd/$arac.exe" "build-surum/windows/araclar/$arac/$arac.exe" ||
    hata "$arac.exe: zip'teki, derlenen degil"
  x86_64-w64-mingw32-objdump -t "$zd/$arac.exe" | grep 'no symbols' >/dev/null || hata "$arac.exe: sembolleri var"
  x86_64-w64-mingw32-objdump -p "$zd/$arac.exe" | grep '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970$' >/dev/null ||
    hata "$arac.exe: PE basliginda zaman var"
done

# Under wine, the zip's tools start and sign the bytes the Linux tool signs.
if command -v wine >/dev/null; then
  # The test suite's prefix, made on its first run.
  export WINEPREFIX="$kok/build-win/wine" WINEDEBUG=-all
  mkdir -p "$kok/build-win"
  for arac in imzala dogrula; do
    wine "$zd/$arac.exe" -h >/dev/null 2>"$calisma/h.txt" || hata "wine $arac.exe -h: durum $?"
    # The first start of a new prefix says so on standard error first.
    grep "^Usage of .*$arac.exe:" "$calisma/h.txt" >/dev/null || hata "wine $arac.exe -h: $(cat "$calisma/h.txt")"
  done
  (
    cd "$calisma"
    printf 'nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=' >ornek.key
    printf 'MZ ornek eklenti\n' >eklenti.exe
    "$kok_deb/usr/bin/imzala" -key ornek.key -eklenti ornek -dosya eklenti.exe -cikti linux.json -acilis >/dev/null
    wine "$zd/imzala.exe" -key ornek.key -eklenti ornek -dosya eklenti.exe -cikti windows.json -acilis >/dev/null
    cmp -s linux.json windows.json
  ) || hata "zip'teki imzala.exe Linux araciyla ayni manifesti yazmiyor"
  wine "$zd/dogrula.exe" -key "$calisma/ornek.key" >"$calisma/acik.txt" || hata "wine dogrula.exe -key: durum $?"
  esit "dogrula.exe -key" "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=" "$(cat "$calisma/acik.txt")"
  wineserver -k 2>/dev/null || true
else
  hata "wine yok: bash betikler/kur.sh test kurar"
fi

# Notices: every linked component, its Debian source, the licence texts, and this commit.
for bildirim in "$kok_deb/usr/share/doc/imzala/copyright" "$zd/LISANSLAR.txt"; do
  grep -q "$commit" "$bildirim" || hata "$bildirim: commit $commit yok"
  grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$bildirim" || hata "$bildirim: LGPL metni yok"
  grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$bildirim" || hata "$bildirim: GCC calisma zamani istisnasi yok"
  grep -q "^Upstream-Name: nlohmann-json" "$bildirim" || hata "$bildirim: nlohmann/json telif dosyasi yok"
  for kaynak in libgcrypt20 libgpg-error nlohmann-json3; do
    grep -q "apt-get source $kaynak=" "$bildirim" || hata "$bildirim: $kaynak kaynagi yok"
  done
done
grep -q "apt-get source glibc=" "$kok_deb/usr/share/doc/imzala/copyright" || hata "copyright: glibc kaynagi yok"
grep -q "apt-get source mingw-w64=" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: mingw-w64 kaynagi yok"
grep -q "apt-get source gcc-12=" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: capraz derleyicinin GCC kaynagi yok"
grep -q "winpthreads" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: winpthreads yok"

if [ "$hatalar" -ne 0 ]; then
  echo "surum_test: $hatalar hata" >&2
  exit 1
fi
echo "surum_test: dist/ tamam ($surum, $commit)"
