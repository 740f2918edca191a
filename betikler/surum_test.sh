#!/usr/bin/env bash
# Checks the release in dist/ as a user receives it (betikler/surum.sh makes it; this script makes
# it first when it is missing or from another commit):
# - the Debian package holds exactly the stated files, owned by root, with the stated control
#   fields, and no dependency; unpacked with dpkg -x its static tools run and do what the manual
#   pages' examples show;
# - the tarball holds the same executables and pages; the zip holds the stripped Windows builds,
#   which run under wine and sign the same bytes as the Linux tools;
# - the notices name every linked component, its source and this commit; the package's copyright
#   file is machine-readable (DEP-5); the zip's text files have Windows line ends;
# - the Linux executables are hardened (hardening-check, and the probes in the project's own code),
#   the Windows ones keep ASLR, DEP and canaries;
# - lintian finds nothing but informational tags and the maintainer address;
# - the build-info file names this commit and its time;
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
-rw-r--r-- root/root ./usr/share/doc/imzala/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/imzala/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/imzala/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/imzala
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
  # The build keeps its symbols; the package holds the same executable stripped.
  strip -o "$calisma/$arac.strip" "build-surum/linux/araclar/$arac/$arac"
  cmp -s "$yol" "$calisma/$arac.strip" || hata "$arac: paketteki, derlenen degil"
done
for belge in README.md:README.md.gz paket/changelog:changelog.gz; do
  zcat "$kok_deb/usr/share/doc/imzala/${belge#*:}" | cmp -s - "${belge%%:*}" ||
    hata "${belge#*:} kaynakla ayni degil"
done

# Hardening, read from the unstripped executables the package was stripped from. hardening-check
# reads relocations and binding from the headers; it learns of PIE, canaries and stack probes
# from a program interpreter, dynamic imports and probe loops, which a static-pie executable does
# not have (its canary is its own __stack_chk_fail, and no function of the tools needs a probe
# loop), so those three are read here directly.
for arac in imzala dogrula; do
  yol="build-surum/linux/araclar/$arac/$arac"
  # It exits non-zero for what it cannot see; its lines are judged one by one.
  rapor="$(hardening-check "$yol" 2>&1 || true)"
  for satir in "Read-only relocations: yes" "Immediate binding: yes"; do
    grep -q "^ $satir" <<<"$rapor" || hata "$arac: hardening-check: '$satir' yok:"$'\n'"$rapor"
  done
  grep -q "Position Independent Executable: no, normal executable" <<<"$rapor" &&
    hata "$arac: hardening-check: PIE degil"
  [ "$(readelf -hW "$yol" | awk '$1 == "Type:" {print $2}')" = DYN ] || hata "$arac: PIE degil"
  readelf -dW "$yol" | grep '(FLAGS_1).*Flags:.* PIE' >/dev/null || hata "$arac: DF_1_PIE yok"
  nm "$yol" | grep ' T __stack_chk_fail$' >/dev/null || hata "$arac: yigin korumasi (__stack_chk_fail) yok"
done
# The project's own code: every function compiled with canaries somewhere calls the check, and
# every stack frame of a page or more is probed page by page before it is used.
nesneler=(build-surum/linux/araclar/imzala/libimzala_cekirdek.a build-surum/linux/araclar/imzala/libimzala_komut.a
  build-surum/linux/araclar/dogrula/libdogrula_cekirdek.a)
nm -u "${nesneler[@]}" 2>/dev/null | grep '__stack_chk_fail' >/dev/null || hata "projenin kodunda yigin korumasi yok"
yoklamasiz="$(objdump -d --no-show-raw-insn -M intel "${nesneler[@]}" | awk '
  />:$/ { islev = $2 }
  onceki ~ /sub +rsp,0x[0-9a-f]+$/ {
    # A page or more: four hex digits or more, as objdump writes no leading zeros. An epilogue
    # may give back 128 bytes as a subtraction of -128, which is no frame at all.
    split(onceki, p, "0x")
    if (length(p[2]) >= 4 && p[2] !~ /^ffffffff/ && $0 !~ /or +QWORD PTR \[rsp(\+0x[0-9a-f]+)?\],0x0/) print islev
  }
  { onceki = $0 }')"
[ -z "$yoklamasiz" ] || hata "yigin yoklamasi olmayan buyuk cerceveler: $yoklamasiz"

# The package as a Debian reviewer reads it: only informational tags may remain, and those about
# the maintainer's address, which the owners give (the Maintainer field and the changelog's
# trailer, which holds a placeholder under the reserved .invalid domain until then).
lintian_ciktisi="$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1 || true)"
kalan="$(grep -E '^[EW]:' <<<"$lintian_ciktisi" |
  grep -vE '^E: imzala: (malformed-contact Maintainer|bogus-mail-host-in-debian-changelog imzala@invalid) ' || true)"
[ -z "$kalan" ] || hata "lintian:"$'\n'"$kalan"
if grep -q 'unused-override' <<<"$lintian_ciktisi"; then hata "lintian: kullanilmayan gecersiz kilma"; fi
python3 betikler/kilavuz_ornekleri.py "$kok_deb/usr/bin" man/imzala.1 man/dogrula.1 ||
  hata "kilavuz ornekleri paketteki araclarla tutmuyor"

# Manual pages: the package's are the sources, compressed without name or time; lint finds nothing
# (run beside each other, so that their cross-references resolve).
for sayfa in imzala.1 dogrula.1; do
  gz="$kok_deb/usr/share/man/man1/$sayfa.gz"
  zcat "$gz" | cmp -s - "man/$sayfa" || hata "$sayfa.gz kaynakla ayni degil"
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || hata "$sayfa.gz: gzip basliginda zaman var"
done
# mandoc's style rule against an explicit .Os is for the BSDs' own pages, whose system supplies
# it; pages shipped by a package name the package, so that the footer is the same on every system.
# Its exit status counts style messages too, so what it prints is judged instead.
lint="$( (cd man && mandoc -T lint imzala.1 dogrula.1) 2>&1 || true)"
lint="$(grep -vx 'mandoc: \(imzala\|dogrula\)\.1:3:5: STYLE: operating system explicitly specified: Os imzala (NetBSD)' <<<"$lint" || true)"
[ -z "$lint" ] || hata "mandoc -T lint: $lint"
for sayfa in imzala.1 dogrula.1; do
  grep -qx '\.Os imzala [0-9][0-9.]*' "man/$sayfa" || hata "$sayfa: .Os surumu yok"
done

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
# Text files with Windows line ends: every line ends in CR LF, and the README is the source's.
tr -d '\r' <"$zd/README.md" | cmp -s - README.md || hata "zip'teki README.md farkli"
for metin in README.md LISANSLAR.txt; do
  [ "$(grep -c $'\r$' "$zd/$metin")" -eq "$(wc -l <"$zd/$metin")" ] || hata "zip'teki $metin CR LF ile bitmiyor"
done
for arac in imzala dogrula; do
  cmp -s "$zd/$arac.exe" "build-surum/windows/araclar/$arac/$arac.exe" ||
    hata "$arac.exe: zip'teki, derlenen degil"
  x86_64-w64-mingw32-objdump -t "$zd/$arac.exe" | grep 'no symbols' >/dev/null || hata "$arac.exe: sembolleri var"
  x86_64-w64-mingw32-objdump -p "$zd/$arac.exe" | grep '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970$' >/dev/null ||
    hata "$arac.exe: PE basliginda zaman var"
  ozellikler="$(x86_64-w64-mingw32-objdump -p "$zd/$arac.exe" | sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p')"
  for ozellik in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$ozellik" <<<"$ozellikler" || hata "$arac.exe: $ozellik yok"
  done
done
x86_64-w64-mingw32-nm -u build-surum/windows/araclar/imzala/libimzala_cekirdek.a 2>/dev/null |
  grep '__stack_chk_fail' >/dev/null || hata "Windows derlemesinde yigin korumasi yok"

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

# Notices: the project's licence, every linked component, its Debian source, the licence texts,
# and this commit. The package's copyright file refers to the common licences a Debian system
# has; the zip carries them in full.
telif="$kok_deb/usr/share/doc/imzala/copyright"
head -n 1 "$telif" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  hata "copyright: DEP-5 bicimi degil"
grep -qx 'Files: \*' "$telif" && grep -qx 'License: ISC' "$telif" || hata "copyright: ISC paragrafi yok"
grep -q '/usr/share/common-licenses/LGPL-2.1' "$telif" || hata "copyright: LGPL-2.1 yok"
if grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$telif"; then hata "copyright: tam LGPL metni var"; fi
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: LGPL metni yok"
grep -q "^ISC License" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: ISC lisansi yok"
for bildirim in "$telif" "$zd/LISANSLAR.txt"; do
  grep -q "$commit" "$bildirim" || hata "$bildirim: commit $commit yok"
  grep -q "imzala gelistiricileri" "$bildirim" || hata "$bildirim: projenin telif sahibi yok"
  grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$bildirim" || hata "$bildirim: GCC calisma zamani istisnasi yok"
  grep -q "^ *Upstream-Name: nlohmann-json" "$bildirim" || hata "$bildirim: nlohmann/json telif dosyasi yok"
  for kaynak in libgcrypt20 libgpg-error libsodium nlohmann-json3; do
    grep -q "apt-get source $kaynak=" "$bildirim" || hata "$bildirim: $kaynak kaynagi yok"
  done
done
grep -q "apt-get source glibc=" "$kok_deb/usr/share/doc/imzala/copyright" || hata "copyright: glibc kaynagi yok"
grep -q "apt-get source mingw-w64=" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: mingw-w64 kaynagi yok"
grep -q "apt-get source gcc-12=" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: capraz derleyicinin GCC kaynagi yok"
grep -q "winpthreads" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: winpthreads yok"

# The build-info file: this commit, its time, and the versions that went into the build.
bilgi="dist/imzala-$surum-buildinfo.txt"
if [ -f "$bilgi" ]; then
  grep -qx "commit: $commit" "$bilgi" || hata "$bilgi: commit $commit yok"
  grep -q "^SOURCE_DATE_EPOCH: $(git log -1 --format=%ct) " "$bilgi" || hata "$bilgi: SOURCE_DATE_EPOCH commit'in zamani degil"
  for arac in g++ x86_64-w64-mingw32-g++-posix ld cmake zip; do
    grep -q "^  $arac: " "$bilgi" || hata "$bilgi: $arac surumu yok"
  done
  for paket in binutils libgcrypt20-dev libsodium-dev libc6-dev libgcrypt-mingw-w64-dev nlohmann-json3-dev; do
    grep -q "^  $paket [0-9]" "$bilgi" || hata "$bilgi: $paket surumu yok"
  done
  grep -q "^  source package: libsodium [0-9]" "$bilgi" || hata "$bilgi: Windows libsodium surumu yok"
else
  hata "$bilgi yok"
fi
esit "dist dosyalari" "$(printf '%s\n' SHA256SUMS "${deb#dist/}" "${bilgi#dist/}" "${tgz#dist/}" "${zip#dist/}" | sort)" \
  "$(ls dist | sort)"

if [ "$hatalar" -ne 0 ]; then
  echo "surum_test: $hatalar hata" >&2
  exit 1
fi
echo "surum_test: dist/ tamam ($surum, $commit)"
