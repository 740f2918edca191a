#!/usr/bin/env bash
# Checks the release in dist/ as a user receives it (betikler/surum.sh makes it; this script makes
# it first when it is missing or from another commit):
# - the Debian package holds exactly the stated files, owned by root, with the stated control
#   fields; its Depends names exactly the packages of the shared libraries its tools load; unpacked
#   with dpkg -x its tools run and do what the manual pages' examples show;
# - the tarball holds the same tree with static tools; the zip holds the stripped Windows builds,
#   which run under wine and sign the same bytes as the Linux tools, the manuals as HTML made from
#   the pages, a README for Windows and the Windows recipes; every package carries the recipes as
#   they are in ornekler/, the sh one as the command imzala-ci, which signs with the packaged tools
#   and is found on PATH after a dpkg install that leaves out /usr/share/doc (deb_kurulum_test.sh);
# - the notices name every linked component, its source and this commit, and claim no library the
#   executables do not contain; the copyright files are machine-readable (DEP-5); the zip's text
#   files have Windows line ends;
# - the Linux executables are hardened (hardening-check, and the probes in the project's own code),
#   the Windows ones keep ASLR, DEP and canaries;
# - the package carries the release's contact settings (Maintainer, Homepage, the changelog, the
#   copyright file's Source, the "Report problems" line of its README and pages), and lintian
#   finds nothing but informational tags;
# - the READMEs: what the packages install starts with the installed tools and names nothing that
#   is not installed; the tarball's removal commands remove what it installed; the source README's
#   first signing command comes early;
# - SHA256SUMS signed with a throwaway key (betikler/surum_imzasi.sh) is verified by dogrula and by
#   OpenSSL with the commands of README.md and README.txt, and refused by both once tampered with;
#   without a key nothing is signed, and a key that is not the published one is refused;
# - the source archive is the commit's tree, made again the same;
# - the build-info file names this commit and its time;
# - SHA256SUMS verifies, and mandoc -T lint finds nothing in the pages.
# In a tree with uncommitted changes, which surum.sh refuses, HEAD is checked in a clone of its own.
# With "insa", only the release that would be checked is made, and the tree that holds it printed
# (betikler/test.sh checks it while the other release checks build theirs). Wine runs in WINEPREFIX, build-win/wine when not given.
# A release is checked as one that could be published: with the contact settings given. When the
# environment gives none, the release is built with settings of the check's own.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
cd "$kok"
iletisim_ayarlari=(IMZALA_BAKIMCI_ADI IMZALA_BAKIMCI_ADRESI IMZALA_ANASAYFA IMZALA_HATA_ADRESI)
verilen=0
for ayar in "${iletisim_ayarlari[@]}"; do [ -z "${!ayar:-}" ] || verilen=1; done
if [ "$verilen" -eq 0 ]; then
  export IMZALA_BAKIMCI_ADI="imzala deneme" IMZALA_BAKIMCI_ADRESI="surum-deneme@example.org" \
    IMZALA_ANASAYFA="https://example.org/imzala/" IMZALA_HATA_ADRESI="https://example.org/imzala/sorunlar"
fi
. "$kok/betikler/kaynak.sh"
if kaynak_degismis "$kok"; then
  echo "surum_test: kaydedilmemis degisiklikler var: HEAD bir klonda deneniyor (build-klon/)" >&2
  bash betikler/head_klonu.sh "$kok/build-klon"
  WINEPREFIX="${WINEPREFIX:-$kok/build-win/wine}" exec bash "$kok/build-klon/betikler/surum_test.sh" "$@"
fi
# A release built without the settings could not be published: it is made again with them.
ayarsiz() { [ "$(cat dist/*-buildinfo.txt 2>/dev/null | grep -c '^  IMZALA_[A-Z_]*: ')" -ne "${#iletisim_ayarlari[@]}" ]; }
if [ ! -f dist/SHA256SUMS ] || [ "$(cat build-surum/commit 2>/dev/null)" != "$(kaynak_commit "$kok")" ] || ayarsiz; then
  bash betikler/surum.sh
fi
if [ "${1:-}" = insa ]; then pwd; exit 0; fi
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
commit="$(kaynak_commit "$kok")"
deb="dist/imzala_${surum}_amd64.deb"
tgz="dist/imzala-$surum-linux-x86_64.tar.gz"
zip="dist/imzala-$surum-windows-x86_64.zip"
kaynak_arsivi="dist/imzala-$surum-source.tar.gz"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT

bilgi="dist/imzala-$surum-buildinfo.txt"
# The contact settings the release was built with, as its build-info file lists them.
ayar() { sed -n "s/^  $1: //p" "$bilgi" 2>/dev/null; }
bakimci_adi="$(ayar IMZALA_BAKIMCI_ADI)" bakimci_adresi="$(ayar IMZALA_BAKIMCI_ADRESI)"
anasayfa="$(ayar IMZALA_ANASAYFA)" hata_adresi="$(ayar IMZALA_HATA_ADRESI)"
for ayar_adi in "${iletisim_ayarlari[@]}"; do
  [ -n "$(ayar "$ayar_adi")" ] || hata "surum $ayar_adi verilmeden yapilmis"
done
# A source text as the release installs it: the settings and the published key in place of the
# placeholders.
yayimlanan_acik="$(tr -d '[:space:]' <paket/surum-anahtari.pub)"
yerlestir() {
  local metin
  metin="$(cat "$1")"
  metin="${metin//@SURUM_ANAHTARI@/$yayimlanan_acik}"
  metin="${metin//imzala@invalid/$hata_adresi}"
  printf '%s\n' "${metin//https:\/\/imzala.invalid\//$anasayfa}"
}
bildirme_satiri="Report problems to $hata_adresi; home page: $anasayfa"

# Checksums, over exactly the five files.
(cd dist && sha256sum --quiet -c SHA256SUMS) || hata "sha256sum -c SHA256SUMS"
esit "SHA256SUMS dosyalari" "$(printf '%s\n' "${deb#dist/}" "${tgz#dist/}" "${zip#dist/}" "${kaynak_arsivi#dist/}" "${bilgi#dist/}" | sort)" \
  "$(awk '{print $2}' dist/SHA256SUMS | sort)"

# The package's files: modes, owners, paths.
esit "paket dosyalari" "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/dogrula
-rwxr-xr-x root/root ./usr/bin/imzala
-rwxr-xr-x root/root ./usr/bin/imzala-ci
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/imzala/
-rw-r--r-- root/root ./usr/share/doc/imzala/README.gz
-rw-r--r-- root/root ./usr/share/doc/imzala/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/imzala/copyright
drwxr-xr-x root/root ./usr/share/doc/imzala/examples/
-rw-r--r-- root/root ./usr/share/doc/imzala/examples/github-linux.yml
-rw-r--r-- root/root ./usr/share/doc/imzala/examples/github-windows.yml
-rw-r--r-- root/root ./usr/share/doc/imzala/examples/imzala-ci.cmd
-rw-r--r-- root/root ./usr/share/doc/imzala/examples/imzala-ci.sh
drwxr-xr-x root/root ./usr/share/imzala/
-rw-r--r-- root/root ./usr/share/imzala/surum-anahtari.pub
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/dogrula.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/imzala-ci.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/imzala.1.gz" \
  "$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')"

# Control fields: which ones, and their values.
esit "kontrol alanlari" "Architecture Depends Description Homepage Installed-Size Maintainer Package Priority Section Suggests Version" \
  "$(dpkg-deb -f "$deb" | sed -n 's/^\([A-Za-z-]*\):.*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')"
esit "Package" imzala "$(dpkg-deb -f "$deb" Package)"
esit "Version" "$surum" "$(dpkg-deb -f "$deb" Version)"
esit "Architecture" amd64 "$(dpkg-deb -f "$deb" Architecture)"
esit "Maintainer" "$bakimci_adi <$bakimci_adresi>" "$(dpkg-deb -f "$deb" Maintainer)"
esit "Homepage" "$anasayfa" "$(dpkg-deb -f "$deb" Homepage)"
esit "Suggests" "openssh-client, softhsm2 | ykcs11 | opensc-pkcs11, p11-kit" "$(dpkg-deb -f "$deb" Suggests)"
if dpkg-deb -f "$deb" Description | grep -i "static" >/dev/null; then hata "Description statik baglama diyor"; fi

# Unpacked into a scratch root: executables linked to Debian's shared libraries, stripped, that run.
kok_deb="$calisma/deb"
dpkg -x "$deb" "$kok_deb"
calisiyor() { # name, executable: it answers -h
  if "$2" -h 2>"$calisma/h.txt"; then
    head -n 1 "$calisma/h.txt" | grep -x "Usage of $2:" >/dev/null || hata "$1 -h: $(head -n 1 "$calisma/h.txt")"
  else
    hata "$1 -h: durum $?"
  fi
}
for arac in imzala dogrula; do
  yol="$kok_deb/usr/bin/$arac"
  readelf -lW "$yol" | grep '\[Requesting program interpreter: /lib64/ld-linux-x86-64.so.2\]' >/dev/null ||
    hata "$arac: paketteki dinamik baglanmamis"
  if readelf -S "$yol" | grep '\.symtab' >/dev/null; then hata "$arac: sembolleri silinmemis"; fi
  calisiyor "$arac" "$yol"
  # The build keeps its symbols; the package holds the same executable stripped.
  strip -o "$calisma/$arac.strip" "build-surum/deb/araclar/$arac/$arac"
  cmp -s "$yol" "$calisma/$arac.strip" || hata "$arac: paketteki, derlenen degil"
done

# Depends names exactly the packages that hold the shared libraries the tools load, each with a
# version: a library linked in, or left out, changes it with no hand edit; and p11-kit's, which
# they load when a key is on a token.
ihtiyac="$(for arac in imzala dogrula; do
  readelf -dW "$kok_deb/usr/bin/$arac" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]/\1/p'
done | sort -u)"
# dpkg knows a file by the path its package gave, with /usr merged or not.
paketi() {
  local yol sahip
  for yol in "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr$1"; do
    sahip="$(dpkg -S "$yol" 2>/dev/null)" && { echo "${sahip%%:*}"; return; }
  done
  echo "?$1"
}
sahipler="$({
  for kitaplik in $ihtiyac; do
    dosya="$(ldconfig -p | awk -v k="$kitaplik" '$1 == k && /x86-64/ {print $NF; exit}')"
    if [ -n "$dosya" ]; then paketi "$dosya"; else echo "?$kitaplik"; fi
  done
  # p11-kit, which the tools load at run time for a token, and which no NEEDED entry names.
  echo libp11-kit0
} | sort -u)"
depends="$(dpkg-deb -f "$deb" Depends)"
esit "Depends paketleri" "$sahipler" "$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort -u)"
for paket in $sahipler; do
  grep -q "\(^\|, \)$paket (>= [^)]*)" <<<"$depends" || hata "Depends: $paket surumsuz: $depends"
done
grep -q "libgcrypt20 (>= " <<<"$depends" || hata "Depends: libgcrypt20 yok: $depends"
# The README and the changelog: the sources with the settings in; the changelog's trailer names the
# maintainer.
yerlestir paket/README-linux.txt | cmp -s - <(zcat "$kok_deb/usr/share/doc/imzala/README.gz") ||
  hata "README.gz paket/README-linux.txt'den yapilmamis"
sed "s/^ -- imzala gelistiricileri <imzala@invalid>  / -- $bakimci_adi <$bakimci_adresi>  /" paket/changelog |
  cmp -s - <(zcat "$kok_deb/usr/share/doc/imzala/changelog.gz") || hata "changelog.gz: bakimci yerlestirilmemis"

# Hardening of the package's tools, as a Debian reviewer runs it: every protection but
# control-flow marking, which the linker drops unless every object has it (Debian 12's C runtime
# start files do not), and stack-clash probes, which it finds only in probe loops (read below).
for arac in imzala dogrula; do
  rapor="$(hardening-check --nocfprotection "$kok_deb/usr/bin/$arac" 2>&1)" ||
    hata "$arac: hardening-check:"$'\n'"$rapor"
  for satir in "Position Independent Executable: yes" "Stack protected: yes" \
      "Fortify Source functions: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
    grep -q "^ $satir" <<<"$rapor" || hata "$arac: hardening-check: '$satir' yok:"$'\n'"$rapor"
  done
done
# Hardening of the tarball's static tools, read from the unstripped executables it was stripped
# from. hardening-check reads relocations and binding from the headers; it learns of PIE, canaries
# and stack probes from a program interpreter, dynamic imports and probe loops, which a static-pie
# executable does not have (its canary is its own __stack_chk_fail, and no function of the tools
# needs a probe loop), so those three are read here directly.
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
nesneler=(build-surum/linux/araclar/ortak/libimzala_cekirdek.a build-surum/linux/araclar/imzala/libimzala_komut.a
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

# The package as a Debian reviewer reads it: only informational and pedantic tags may remain.
lintian_ciktisi="$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1 || true)"
kalan="$(grep -E '^[EW]:' <<<"$lintian_ciktisi" || true)"
[ -z "$kalan" ] || hata "lintian:"$'\n'"$kalan"
if grep -q 'unused-override' <<<"$lintian_ciktisi"; then hata "lintian: kullanilmayan gecersiz kilma"; fi
python3 betikler/kilavuz_ornekleri.py "$kok_deb/usr/bin" man/imzala.1 man/dogrula.1 ||
  hata "kilavuz ornekleri paketteki araclarla tutmuyor"

# Manual pages: the package's are the sources with the settings in, compressed without name or
# time; lint finds nothing (run beside each other, so that their cross-references resolve).
mkdir "$calisma/man"
for sayfa in imzala.1 dogrula.1 imzala-ci.1; do
  gz="$kok_deb/usr/share/man/man1/$sayfa.gz"
  yerlestir "man/$sayfa" >"$calisma/man/$sayfa"
  zcat "$gz" | cmp -s - "$calisma/man/$sayfa" || hata "$sayfa.gz kaynakla ayni degil"
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || hata "$sayfa.gz: gzip basliginda zaman var"
done
# mandoc's style rule against an explicit .Os is for the BSDs' own pages, whose system supplies
# it; pages shipped by a package name the package, so that the footer is the same on every system.
# Its exit status counts style messages too, so what it prints is judged instead.
lint="$( (cd man && mandoc -T lint imzala.1 dogrula.1 imzala-ci.1) 2>&1 || true)"
lint="$(grep -vx 'mandoc: \(imzala\|dogrula\|imzala-ci\)\.1:3:5: STYLE: operating system explicitly specified: Os imzala (NetBSD)' <<<"$lint" || true)"
[ -z "$lint" ] || hata "mandoc -T lint: $lint"
for sayfa in imzala.1 dogrula.1 imzala-ci.1; do
  grep -qx '\.Os imzala [0-9][0-9.]*' "man/$sayfa" || hata "$sayfa: .Os surumu yok"
done

# The tarball: the same tree under its own prefix, owned by root, but for the tools, static here,
# and the notices that say so.
mkdir "$calisma/tar"
tar -C "$calisma/tar" -xzf "$tgz"
kok_tar="$calisma/tar/imzala-$surum-linux-x86_64"
esit "tarball dosyalari" "$(cd "$kok_deb/usr" && find . | sort)" "$(cd "$kok_tar" && find . | sort)"
esit "tarball'da paketten farkli dosyalar" "Files $kok_deb/usr/bin/dogrula and $kok_tar/bin/dogrula differ
Files $kok_deb/usr/bin/imzala and $kok_tar/bin/imzala differ
Files $kok_deb/usr/share/doc/imzala/copyright and $kok_tar/share/doc/imzala/copyright differ" \
  "$(diff -rq "$kok_deb/usr" "$kok_tar" | sort)"
[ -z "$(tar -tvzf "$tgz" | awk '$2 != "0/0"')" ] || hata "tarball'da root olmayan sahip"
for arac in imzala dogrula; do
  yol="$kok_tar/bin/$arac"
  if readelf -l "$yol" | grep INTERP >/dev/null; then hata "$arac: tarball'daki dinamik baglanmis"; fi
  if readelf -S "$yol" | grep '\.symtab' >/dev/null; then hata "$arac: tarball'daki sembolleri silinmemis"; fi
  calisiyor "$arac" "$yol"
  strip -o "$calisma/$arac.strip" "build-surum/linux/araclar/$arac/$arac"
  cmp -s "$yol" "$calisma/$arac.strip" || hata "$arac: tarball'daki, derlenen degil"
done

# The recipes: in both Linux packages as in ornekler/, the sh one as the command imzala-ci too;
# that command, found on PATH in the tarball's bin/ as the Linux workflow finds it, signs with the
# right secret and refuses another, naming it, before signing.
for ornek in imzala-ci.sh github-linux.yml imzala-ci.cmd github-windows.yml; do
  cmp -s "ornekler/$ornek" "$kok_deb/usr/share/doc/imzala/examples/$ornek" || hata "paketteki $ornek farkli"
done
cmp -s ornekler/imzala-ci.sh "$kok_deb/usr/bin/imzala-ci" || hata "paketteki imzala-ci ornekler/imzala-ci.sh degil"
# The package installed as a slim container image installs it: no /usr/share/doc.
bash betikler/deb_kurulum_test.sh "$deb" || hata "imzala-ci, belgeleri atlayan bir dpkg ile kurulan pakette yok"
(
  cd "$calisma"
  printf 'MZ ornek eklenti\n' >ci-eklenti.exe
  export PATH="$kok_tar/bin:$PATH" IMZALA_ACIK="11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=" \
    EKLENTI=ornek SURUM=1.2.0 DOSYA=ci-eklenti.exe CIKTI=ci-manifest.json
  IMZALA_ANAHTAR="nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=" \
    imzala-ci >ci.txt 2>&1 || { cat ci.txt; exit 1; }
  if IMZALA_ANAHTAR="TM0Imyj/ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U+4pvs=" CIKTI=ci-baska.json \
      imzala-ci >ci.txt 2>&1; then exit 1; fi
  grep -q '^hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil' ci.txt && [ ! -e ci-baska.json ]
) || hata "tarball'daki imzala-ci paketteki araclarla calismiyor"

# The zip: the stripped Windows builds, their manuals, a README for Windows, the Windows recipes
# and the notices.
mkdir "$calisma/zip"
(cd "$calisma/zip" && unzip -q "$kok/$zip")
zd="$calisma/zip/imzala-$surum-windows-x86_64"
esit "zip dosyalari" "LISANSLAR.txt README.txt changelog.txt dogrula.exe dogrula.html imzala-ci.cmd imzala.exe imzala.html ornekler/github-windows.yml surum-anahtari.pub" \
  "$(cd "$zd" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
# Text files with Windows line ends: every line ends in CR LF; the recipes are ornekler/'s.
for metin in README.txt LISANSLAR.txt changelog.txt surum-anahtari.pub imzala-ci.cmd ornekler/github-windows.yml; do
  [ "$(grep -c $'\r$' "$zd/$metin")" -eq "$(wc -l <"$zd/$metin")" ] || hata "zip'teki $metin CR LF ile bitmiyor"
done
for ornek in imzala-ci.cmd ornekler/github-windows.yml; do
  tr -d '\r' <"$zd/$ornek" | cmp -s - <(tr -d '\r' <"ornekler/${ornek#ornekler/}") || hata "zip'teki $ornek farkli"
done
# The README speaks to Windows users: this version, how to check the zip with Windows' own tools,
# and no command of a Unix shell.
tr -d '\r' <"$zd/README.txt" |
  cmp -s - <(yerlestir paket/README-windows.txt | sed "s/@SURUM@/$surum/g") ||
  hata "zip'teki README.txt paket/README-windows.txt degil"
# Every package carries the release key, the one the READMEs show, and the zip the package's list of
# changes, as the package installs it.
for anahtar in "$zd/surum-anahtari.pub" "$kok_deb/usr/share/imzala/surum-anahtari.pub" "$kok_tar/share/imzala/surum-anahtari.pub"; do
  [ "$(tr -d '[:space:]' <"$anahtar" 2>/dev/null)" = "$yayimlanan_acik" ] || hata "$anahtar surum anahtari degil"
done
tr -d '\r' <"$zd/changelog.txt" | cmp -s - <(zcat "$kok_deb/usr/share/doc/imzala/changelog.gz") ||
  hata "zip'teki changelog.txt paketinki degil"
for ifade in "-ozetler SHA256SUMS -ozet-imzasi SHA256SUMS.imza.json -indirilen imzala-$surum-windows-x86_64.zip" \
    "Expand-Archive" imzala.html dogrula.html 'ornekler\' surum-anahtari.pub changelog.txt; do
  grep -qF "$ifade" "$zd/README.txt" || hata "README.txt: '$ifade' yok"
done
if grep -nE '(^|[^A-Za-z])(bash|sudo|apt|apt-get|man [a-z]|chmod|\./)([^A-Za-z]|$)|/usr/|\.md\b|@SURUM@' "$zd/README.txt"; then
  hata "README.txt Windows disi bir komut ya da dosya aniyor"
fi
# The manuals: the pages made HTML by mandoc, each titled, each link to a page in the zip.
for sayfa in imzala dogrula; do
  (cd "$calisma/man" && mandoc -T html -O man=%N.html "$sayfa.1") | cmp -s - "$zd/$sayfa.html" ||
    hata "$sayfa.html man/$sayfa.1'den yapilmamis"
  grep -q "<title>${sayfa^^}(1)</title>" "$zd/$sayfa.html" || hata "$sayfa.html: baslik yok"
  for hedef in $(grep -o 'href="[^"#:]*\.html"' "$zd/$sayfa.html" | sed 's/href="//; s/"$//' | sort -u); do
    [ -f "$zd/$hedef" ] || hata "$sayfa.html: $hedef zip'te yok"
  done
done
grep -q 'href="dogrula.html"' "$zd/imzala.html" || hata "imzala.html dogrula.html'e baglanmiyor"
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
x86_64-w64-mingw32-nm -u build-surum/windows/araclar/ortak/libimzala_cekirdek.a 2>/dev/null |
  grep '__stack_chk_fail' >/dev/null || hata "Windows derlemesinde yigin korumasi yok"

# Under wine, the zip's tools start and sign the bytes the Linux tool signs.
if command -v wine >/dev/null; then
  # The test suite's prefix unless another is given, made on its first run. Its server is
  # stopped at the end: a run beside the suite's Windows cases is given a prefix of its own.
  export WINEPREFIX="${WINEPREFIX:-$kok/build-win/wine}" WINEDEBUG=-all
  mkdir -p "$(dirname "$WINEPREFIX")"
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
# and this commit. The copyright files refer to the common licences a Debian system has; the zip
# carries them in full. The package's names only what is compiled into its tools: the libraries
# it links are its Depends, with copyright files of their own.
telif="$kok_tar/share/doc/imzala/copyright"
telif_deb="$kok_deb/usr/share/doc/imzala/copyright"
for t in "$telif" "$telif_deb"; do
  head -n 1 "$t" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    hata "$t: DEP-5 bicimi degil"
  grep -qx 'Files: \*' "$t" && grep -qx 'License: ISC' "$t" || hata "$t: ISC paragrafi yok"
  grep -q "$commit" "$t" || hata "$t: commit $commit yok"
  grep -qFx "Source: $anasayfa" "$t" || hata "$t: Source anasayfa degil: $(grep '^Source:' "$t")"
  grep -q "^ *Upstream-Name: nlohmann-json" "$t" || hata "$t: nlohmann/json telif dosyasi yok"
  # Every licence a Files paragraph names has its paragraph, and the package's no other (the
  # tarball's adds the full texts of the common licences).
  adlanan="$(sed -n 's/^License: //p' "$t" | sort -u)"
  paragraflar="$(awk '/^$/ {p = 0} /^License: / && oncesi == "" {print substr($0, 10)} {oncesi = $0}' "$t" | sort -u)"
  if [ "$t" = "$telif_deb" ]; then
    esit "$t lisans paragraflari" "$adlanan" "$paragraflar"
  else
    esit "$t lisans paragraflari" "" "$(comm -23 <(sed -n '/^Files:/,/^$/s/^License: //p' "$t" | sort -u) <(echo "$paragraflar"))"
  fi
done
grep -q "statically linked" "$telif" || hata "tarball copyright: statik baglamayi soylemiyor"
grep -q "shared libraries dynamically" "$telif_deb" || hata "paket copyright: paylasilan kitapliklari soylemiyor"
for gomulu in glibc libgcrypt20 libgpg-error gcc-12; do
  grep -q "^Files: embedded/$gomulu/" "$telif" || hata "tarball copyright: $gomulu yok"
  if grep -q "^Files: embedded/$gomulu/" "$telif_deb"; then hata "paket copyright: $gomulu gomulu diyor"; fi
done
# The tarball goes to any Linux: it holds the full texts of what it links statically, where the
# package only points at Debian's.
for metin in "GNU LESSER GENERAL PUBLIC LICENSE" "Version 2.1, February 1999" "GNU GENERAL PUBLIC LICENSE" \
    "Version 3, 29 June 2007" "GCC RUNTIME LIBRARY EXCEPTION"; do
  grep -q "$metin" "$telif" || hata "tarball copyright: '$metin' yok"
done
for lisans in LGPL-2.1 GPL-3 GPL-2; do
  grep -qx "License: $lisans" "$telif" || hata "tarball copyright: $lisans metni yok"
done
if grep -q 'on a Debian system' <(sed '/^License: Apache-2.0$/,/^$/d' "$telif"); then
  hata "tarball copyright: tam metin yerine Debian'a gonderiyor"
fi
if grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$telif_deb"; then hata "paket copyright: tam LGPL metni var"; fi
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
grep -q "apt-get source glibc=" "$telif" || hata "copyright: glibc kaynagi yok"
grep -q "apt-get source mingw-w64=" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: mingw-w64 kaynagi yok"
grep -q "apt-get source gcc-12=" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: capraz derleyicinin GCC kaynagi yok"
grep -q "winpthreads" "$zd/LISANSLAR.txt" || hata "LISANSLAR.txt: winpthreads yok"

# The build-info file: this commit, its time, and the versions that went into the build.
if [ -f "$bilgi" ]; then
  grep -qx "commit: $commit" "$bilgi" || hata "$bilgi: commit $commit yok"
  grep -q "^SOURCE_DATE_EPOCH: $(kaynak_zamani "$kok") " "$bilgi" || hata "$bilgi: SOURCE_DATE_EPOCH commit'in zamani degil"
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
esit "dist dosyalari" "$(printf '%s\n' SHA256SUMS "${deb#dist/}" "${bilgi#dist/}" "${tgz#dist/}" "${zip#dist/}" "${kaynak_arsivi#dist/}" | sort)" \
  "$(find dist -mindepth 1 -maxdepth 1 ! -name SHA256SUMS.imza.json -printf '%f\n' | sort)"
# A release signed with the owners' key: the signature is checked against the published key.
if [ -e dist/SHA256SUMS.imza.json ]; then
  "$kok_deb/usr/bin/dogrula" -acik "$(tr -d '[:space:]' <paket/surum-anahtari.pub)" -eklenti imzala-surum \
    -imza dist/SHA256SUMS.imza.json -aciklama dist/SHA256SUMS >/dev/null || hata "dist/SHA256SUMS.imza.json dogrulanmadi"
fi

# The source archive: exactly the commit's files under imzala-VERSION/, no key among them, made
# again the same, and naming its commit and that commit's time, for a rebuild from it alone
# (betikler/yeniden_uret.sh makes one). In an unpacked archive, the files are this tree's.
if kaynak_git "$kok"; then
  esit "kaynak arsivi dosyalari" "$(git ls-tree -r --name-only "$commit" | sed "s|^|imzala-$surum/|" | sort)" \
    "$(tar -tzf "$kaynak_arsivi" | grep -v '/$' | sort)"
  git archive --format=tar --prefix="imzala-$surum/" "$commit" | gzip -9n | cmp -s - "$kaynak_arsivi" ||
    hata "kaynak arsivi git archive ile ayni degil"
  esit "kaynak arsivinin commit'i" "$commit" "$(zcat "$kaynak_arsivi" | git get-tar-commit-id)"
else
  esit "kaynak arsivi dosyalari" "$(bash betikler/kaynak_kopyasi.sh "$calisma/agac" && cd "$calisma/agac" && find . -type f | sed "s|^\./|imzala-$surum/|" | sort)" \
    "$(tar -tzf "$kaynak_arsivi" | grep -v '/$' | sort)"
fi
if tar -tzf "$kaynak_arsivi" | grep '\.key$'; then hata "kaynak arsivinde anahtar dosyasi"; fi
esit "kaynak arsivinin paket/kaynak-commit'i" "$commit $(kaynak_zamani "$kok")" \
  "$(tar -xzOf "$kaynak_arsivi" "imzala-$surum/paket/kaynak-commit")"

# What the packages install as documentation: each says where to report problems, with the
# release's settings and no placeholder left.
belgeler=("$calisma/README.deb:$kok_deb/usr/share/doc/imzala/README.gz" "$calisma/README.tar:$kok_tar/share/doc/imzala/README.gz"
  "$calisma/imzala.1:$kok_deb/usr/share/man/man1/imzala.1.gz" "$calisma/dogrula.1:$kok_deb/usr/share/man/man1/dogrula.1.gz"
  "$calisma/changelog:$kok_deb/usr/share/doc/imzala/changelog.gz")
for belge in "${belgeler[@]}"; do zcat "${belge#*:}" >"${belge%%:*}"; done
tr -d '\r' <"$zd/README.txt" >"$calisma/README.txt"
mandoc -T utf8 "$calisma/imzala.1" | col -b >"$calisma/imzala.txt"
mandoc -T utf8 "$calisma/dogrula.1" | col -b >"$calisma/dogrula.txt"
for belge in README.deb README.tar README.txt imzala.txt dogrula.txt; do
  tr '\n' ' ' <"$calisma/$belge" | tr -s ' ' | grep -qF "$bildirme_satiri" ||
    hata "$belge: '$bildirme_satiri' yok"
done
for belge in README.deb README.txt imzala.1 dogrula.1 changelog; do
  if grep -n 'invalid' "$calisma/$belge" | grep -v 'invalid boolean value'; then hata "$belge: yer tutucu kalmis"; fi
done
# The installed README is the user's, not the developer's: it starts with the tools (the first
# command makes a key), runs no script of the source tree and points at no file the package does
# not install (the source's README.md, GELISTIRME.md, LICENSE, man/).
ilk_komut="$(sed -n 's/^  \([a-z]\)/\1/p' "$calisma/README.deb" | head -n 1)"
case "$ilk_komut" in imzala\ -uret\ *) ;; *) hata "README.gz: ilk komut anahtar uretmiyor: $ilk_komut" ;; esac
if grep -nE 'betikler/|\.md\b|\]\(|GELISTIRME|LICENSE|(^|[ (])man/' "$calisma/README.deb"; then
  hata "README.gz kaynak agacindaki bir komutu ya da kurulmayan bir dosyayi aniyor"
fi
for ornek in "$kok_deb"/usr/share/doc/imzala/examples/*; do
  grep -qw "${ornek##*/}" "$calisma/README.deb" || hata "README.gz: examples/${ornek##*/} anilmiyor"
done
# The tarball's removal commands, from its README and from README.md, run on a scratch prefix where
# the tarball was installed as README.md says, leave no file of it behind.
kaldirma_dene() { # what, commands: on a prefix laid out as Debian makes /usr/local
  local onek="$calisma/onek" oncesi sonrasi
  rm -rf "$onek"
  mkdir -p "$onek"/{bin,etc,games,include,lib,sbin,share/man,src}
  oncesi="$(cd "$onek" && find . | sort)"
  tar -C "$onek" --strip-components=1 --no-overwrite-dir -xzf "$tgz"
  (cd "$onek" && bash -e -c "$(sed "s|^ *sudo ||; s|/usr/local|$onek|g" <<<"$2")") || hata "$1: kaldirma komutlari: durum $?"
  sonrasi="$(cd "$onek" && find . | sort)"
  [ "$sonrasi" = "$oncesi" ] || hata "$1: kaldirma komutlari birakti:"$'\n'"$(diff <(echo "$oncesi") <(echo "$sonrasi"))"
}
kaldirma_dene README.gz "$(grep '^  sudo rm' "$calisma/README.tar")"
grep -qF 'sudo tar -C /usr/local --strip-components=1 --no-overwrite-dir -xzf imzala-VERSION-linux-x86_64.tar.gz' README.md ||
  hata "README.md: tarball'in kurulum komutu degismis"
md_blogu() { # the fenced block of README.md that holds TEXT
  awk -v k="$1" '/^```/ { if (ic) { if (index(b, k)) { printf "%s", b; exit } ic = 0; b = "" } else ic = 1; next }
    ic { b = b $0 "\n" }' README.md
}
kaldirma_dene README.md "$(md_blogu 'sudo rm -rf /usr/local/share/doc/imzala')"
# The upgrades the READMEs describe, run for real from an older release to this one.
bash betikler/yukseltme_test.sh "$deb" "$tgz" "$zip" || hata "yukseltme"

# The source README opens with its two commands, and its first signing command comes early: a
# reader meets the tool before the release table.
esit "README.md ilk blok" "bash betikler/calistir.sh bash betikler/test.sh" \
  "$(awk '/^```/ { n++; next } n == 1' README.md | awk '{print $1, $2}' | tr '\n' ' ' | sed 's/ $//')"
kelime="$(sed -n '1,/imzala -key [^ ]* -eklenti/p' README.md | sed '$d' | wc -w)"
[ "$kelime" -le 300 ] || hata "README.md: ilk imzalama komutundan once $kelime kelime (en fazla 300)"
kelime="$(wc -w <README.md)"
[ "$kelime" -lt 1200 ] || hata "README.md: $kelime kelime (1200'den az olmali)"

# The signature of SHA256SUMS, with a throwaway key in place of the owners': made by the script
# surum.sh runs, then checked as README.md and README.txt tell a user to, literally, with the
# published key replaced by the throwaway one.
imzali="$calisma/imzali"
mkdir "$imzali"
cp dist/* "$imzali/"
rm -f "$imzali/SHA256SUMS.imza.json"
imzala_surum="build-surum/linux/araclar/imzala/imzala" dogrula_surum="build-surum/linux/araclar/dogrula/dogrula"
"$imzala_surum" -uret "$calisma/deneme.key" >"$calisma/deneme.pub"
deneme_acik="$(cat "$calisma/deneme.pub")"
imzala_betigi() { # PUBLIC_FILE KEY_TEXT: runs surum_imzasi.sh on $imzali, the key on its standard input
  printf '%s' "$2" | bash betikler/surum_imzasi.sh "$imzali" "$imzala_surum" "$dogrula_surum" "$1" \
    >"$calisma/imza.out" 2>&1
}
# No key, or white space alone: one line, nothing signed.
for bos in "" $'\n' ' '; do
  if imzala_betigi paket/surum-anahtari.pub "$bos"; then hata "anahtarsiz imza: durum 0"; fi
  [ "$(wc -l <"$calisma/imza.out")" -eq 1 ] || hata "anahtarsiz imza: bir satir degil:"$'\n'"$(cat "$calisma/imza.out")"
  [ ! -e "$imzali/SHA256SUMS.imza.json" ] || hata "anahtarsiz imza: yine de imzaladi"
done
# A key that is not the published one is refused.
if imzala_betigi paket/surum-anahtari.pub "$(cat "$calisma/deneme.key")"; then hata "yayimlanmamis surum anahtari kabul edildi"; fi
[ ! -e "$imzali/SHA256SUMS.imza.json" ] || hata "yayimlanmamis surum anahtariyla imzaladi"
# The key text reaches no command line (strace sees every program started, with its arguments) and
# no output.
if command -v strace >/dev/null; then
  strace -f -qq -s 4096 -e trace=execve -o "$calisma/iz.txt" \
    bash betikler/surum_imzasi.sh "$imzali" "$imzala_surum" "$dogrula_surum" "$calisma/deneme.pub" \
    <"$calisma/deneme.key" >"$calisma/imza.out" 2>&1 || hata "deneme anahtariyla imzalanmadi: $(cat "$calisma/imza.out")"
  if grep -F "$(cat "$calisma/deneme.key")" "$calisma/iz.txt" "$calisma/imza.out"; then
    hata "surum anahtari bir komut satirinda ya da ciktida"
  fi
  grep -q 'execve(".*/imzala", \[.*"-aciklama"' "$calisma/iz.txt" || hata "strace imzalayan imzala'yi gormedi"
else
  hata "strace yok: bash betikler/kur.sh test kurar"
fi
grep -qF "$yayimlanan_acik" README.md || hata "README.md surum anahtarini gostermiyor"
grep -qF "$yayimlanan_acik" "$calisma/README.txt" || hata "README.txt surum anahtarini gostermiyor"
# README.md's download checks on the release's own files, signed with the throwaway key: with the
# package's dogrula and with OpenSSL, pasted as they stand but for the key and the version, each
# passes with the line README.md says success prints. Every tampering of them is the business of
# betikler/indirme_test.sh (ctest), which runs every README's checks on a release of its own.
indirme_dene() { # what, block marker, file, success line
  local komut cikti
  komut="$(md_blogu "$2" | sed "s|$yayimlanan_acik|$deneme_acik|g; s/VERSION/$surum/g")"
  komut="${komut//imzala_${surum}_amd64.deb/$3}"
  if cikti="$(cd "$imzali" && PATH="$kok_deb/usr/bin:$PATH" bash -c "$komut" 2>&1)" &&
    grep -qxF "$4" <<<"$cikti"; then :; else
    hata "$1: $3 dogrulanmadi:"$'\n'"$komut"$'\n'"$cikti"
  fi
}
for dosya in "${deb#dist/}" "${tgz#dist/}" "${zip#dist/}"; do
  indirme_dene "README.md dogrula" "dogrula -acik $yayimlanan_acik -ozetler" "$dosya" \
    "indirilen dosya dogru: \"$dosya\", imzali \"SHA256SUMS\" listesinde"
  indirme_dene "README.md OpenSSL" "openssl pkeyutl" "$dosya" "$dosya: OK"
done

# A release is made from a commit only: surum.sh refuses a copy of the tree that is neither a git
# work tree nor an unpacked source archive (one that names no commit), and a clone with a change
# not committed, each with one line and before building anything.
reddeder() { # what, directory, expected line
  local cikti
  if cikti="$(bash "$2/betikler/surum.sh" 2>&1)"; then
    hata "surum.sh $1: durum 0"
  else
    esit "surum.sh $1" "$3" "$cikti"
  fi
  [ ! -e "$2/dist" ] && [ ! -e "$2/build-surum" ] || hata "surum.sh $1: yine de derledi"
}
mkdir "$calisma/kaynak"
tar -C "$calisma/kaynak" -xzf "$kaynak_arsivi"
printf '$Format:%%H %%ct$\n' >"$calisma/kaynak/imzala-$surum/paket/kaynak-commit"
reddeder "git ve commit olmadan" "$calisma/kaynak/imzala-$surum" \
  "surum: $calisma/kaynak/imzala-$surum ne bir git calisma agaci ne de acilmis bir kaynak arsivi: surum bir git klonundan ya da kaynak arsivinden yapilir"
if kaynak_git "$kok"; then
  kaynak_klonu "$kok" "$calisma/kirli"
  echo >>"$calisma/kirli/README.md"
  reddeder "kirli agacta" "$calisma/kirli" "surum: kaydedilmemis degisiklikler var: once commit edin (ya da git stash)"
fi

if [ "$hatalar" -ne 0 ]; then
  echo "surum_test: $hatalar hata" >&2
  exit 1
fi
echo "surum_test: dist/ tamam ($surum, $commit)"
