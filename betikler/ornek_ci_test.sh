#!/usr/bin/env bash
# Runs ornekler/imzala-ci.sh, the CI recipe's script, as the Linux workflow does (sh, values in the
# environment) against the built tools, and checks what a CI job relies on:
# - with the right secret and host key it signs, checks, and exits 0; the documents are the bytes
#   imzala writes from a key file;
# - a wrong, empty or malformed secret, a host key of another key, a missing file or value, a tool
#   that crashes each end it with a non-zero status;
# - each empty setting is named on a line of its own before any tool runs; a secret that is not the
#   host key's is refused with a line that says so, before anything is signed;
# - the key is on no tool's command line, in no tool's environment (whatever the caller exported,
#   a variable named as the script's own included), and not in the job's output, traced (sh -x,
#   bash -x, set -x in a shell that sources it) or not;
# - white space around the secret or the host key (LF, CR LF, spaces) signs where the key is right,
#   and names the settings where it is not;
# - a plugin without a description (ACIKLAMA empty or unset) is signed without one; a description
#   that is not there is named before anything is signed.
#   ornek_ci_test.sh IMZALA DOGRULA
set -uo pipefail
[ $# -eq 2 ] || { echo "kullanim: $0 IMZALA DOGRULA" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
imzala="$(readlink -f "$1")" dogrula="$(readlink -f "$2")"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
cd "$calisma"
# shellcheck source=ornek_ci_durumlari.sh
. "$kok/betikler/ornek_ci_durumlari.sh"

ANAHTAR="nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
ACIK="11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="
# RFC 8032's second test key: a valid key that is not the host's; and its public key.
BASKA="TM0Imyj/ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U+4pvs="
BASKA_ACIK="PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="
printf 'MZ ornek eklenti\n' >eklenti.exe
printf '{"baslik": "Ornek eklenti"}\n' >aciklama.json

# Each tool behind a wrapper that records its arguments and whether the secret's variable, or
# either secret under any name, reached it, then runs the real tool; COKME=TOOL:OPTION makes that
# tool die of SIGSEGV instead when it is given OPTION, as a crashing tool would. The wrapper reads
# its environment with a builtin's pattern, so that no command line holds a secret.
mkdir yol
for arac in imzala dogrula; do
  gercek="$imzala"; [ $arac = dogrula ] && gercek="$dogrula"
  cat >"yol/$arac" <<SARICI
#!/bin/sh
printf '%s\n' "$arac \$*" >>"$calisma/komutlar"
[ -z "\${IMZALA_ANAHTAR+x}" ] || echo "$arac: IMZALA_ANAHTAR ortamda" >>"$calisma/komutlar"
case "\$(env)" in *"$ANAHTAR"* | *"$BASKA"*) echo "$arac: anahtar ortamda" >>"$calisma/komutlar" ;; esac
if [ "\${COKME%%:*}" = $arac ]; then
  case " \$* " in *" \${COKME#*:} "*) kill -s SEGV \$\$ ;; esac
fi
exec "$gercek" "\$@"
SARICI
  chmod +x "yol/$arac"
done

hatalar=0
hata() { echo "ornek_ci_test: HATA: $*" >&2; hatalar=$((hatalar + 1)); }

# strace records every program started, wherever it is found, with its whole argument list.
izle=()
sanitizer_ayari=""
if strace -f -qq -e trace=execve -o /dev/null true 2>/dev/null; then
  izle=("$(command -v strace)" -f -qq -s 65536 -e trace=execve -e signal=none -o "$calisma/komutlar.strace")
  # LeakSanitizer cannot work in a traced process: a sanitized tool run here leaves the leak
  # check to the suites' untraced runs.
  [ -z "${ASAN_OPTIONS:-}" ] || sanitizer_ayari="ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0"
else
  echo "ornek_ci_test: strace yok ya da izleyemiyor: yalniz imzala ve dogrula'nin komut satirlari denetleniyor" >&2
fi

# Runs the script with the given assignments on top of a complete, valid environment. The
# environment is built with the shell's own export, so that the secret is on no command line of
# this test either; an assignment -NAME unsets NAME. The script runs as
# "${kabuk[@]} $betik ${betik_argumanlari[@]}".
kabuk=(sh)
betik="$kok/ornekler/imzala-ci.sh"
betik_argumanlari=()
calistir() {
  rm -f komutlar komutlar.strace manifest.json aciklama.imza.json
  touch komutlar.strace komutlar
  (
    while read -r degisken; do unset "$degisken"; done < <(compgen -e)
    export PATH="$calisma/yol:/usr/bin:/bin" HOME="$calisma" IMZALA_ANAHTAR="$ANAHTAR" \
      IMZALA_ACIK="$ACIK" EKLENTI=ornek SURUM=1.2.0 DOSYA=eklenti.exe CIKTI=manifest.json \
      ACIKLAMA=aciklama.json ACIKLAMA_IMZA=aciklama.imza.json
    [ -z "$sanitizer_ayari" ] || export "$sanitizer_ayari"
    for atama in "$@"; do
      case $atama in -*) unset "${atama#-}" ;; *) export "${atama?}" ;; esac
    done
    exec "${izle[@]}" "${kabuk[@]}" "$betik" "${betik_argumanlari[@]}"
  ) >gunluk 2>&1
}

# The right secret: signed, checked, status 0, and the same bytes as from a key file.
calistir
durum=$?
[ $durum -eq 0 ] || hata "gecerli anahtarla durum $durum: $(cat gunluk)"
printf '%s' "$ANAHTAR" >ornek.key
"$imzala" -key ornek.key -eklenti ornek -surum 1.2.0 -dosya eklenti.exe -cikti beklenen.json >/dev/null
"$imzala" -key ornek.key -eklenti ornek -aciklama aciklama.json -cikti beklenen.imza.json >/dev/null
cmp -s manifest.json beklenen.json || hata "manifest anahtar dosyasiyla yazilanla ayni degil"
cmp -s aciklama.imza.json beklenen.imza.json || hata "aciklama imzasi anahtar dosyasiyla yazilanla ayni degil"
grep -q '^manifest dogru: eklenti "ornek", surum "1.2.0", acilis hayir$' gunluk || hata "dogrula manifesti denetlemedi"
grep -q '^aciklama imzasi dogru: eklenti "ornek"$' gunluk || hata "dogrula aciklamayi denetlemedi"
[ "$(grep -c '^dogrula -acik ' komutlar)" -eq 2 ] || hata "dogrula iki kez denetlemedi: $(cat komutlar)"
[ "$(head -n 1 komutlar)" = "dogrula -key /dev/stdin" ] ||
  hata "ilk adim gizli anahtarin acik anahtari degil: $(cat komutlar)"
grep -q -- "-acik $ACIK " komutlar || hata "dogrula sunucunun acik anahtariyla calismadi"
if grep -qF "$ANAHTAR" komutlar komutlar.strace gunluk; then
  hata "anahtar bir komut satirinda ya da gunlukte"
fi
if grep -q 'ortamda' komutlar; then hata "anahtar bir aracin ortaminda: $(cat komutlar)"; fi

# Variables of the caller's named as the script's own, exported: the secret goes into none of the
# tools' environments, and the run signs as before.
calistir anahtar=disaridan acik=disaridan iz=disaridan eksik= ayar=disaridan
durum=$?
[ $durum -eq 0 ] || hata "disaridan verilen degiskenlerle durum $durum: $(cat gunluk)"
if grep -q 'ortamda' komutlar; then hata "disaridan verilen degiskenlerle anahtar bir aracin ortaminda: $(cat komutlar)"; fi
cmp -s manifest.json beklenen.json || hata "disaridan verilen degiskenlerle manifest farkli"

# White space around the secret or the host key: a value pasted with its line end, a file edited
# on Windows. Where the key is right, the run signs the same bytes; where the other key stands in
# its place, the run names both settings and signs nothing, with dogrula's line on both keys.
for ayar in IMZALA_ANAHTAR IMZALA_ACIK; do
  dogru="$ANAHTAR" yanlis="$BASKA"
  [ $ayar = IMZALA_ACIK ] && dogru="$ACIK" yanlis="$BASKA_ACIK"
  for dolgu in "${ornek_bosluklari[@]}"; do
    printf -v onek '%b' "${dolgu%|*}"
    printf -v sonek '%b' "${dolgu#*|}"
    calistir "$ayar=$onek$dogru$sonek"
    durum=$?
    [ $durum -eq 0 ] || hata "$ayar, '$dolgu' ile: durum $durum: $(cat gunluk)"
    cmp -s manifest.json beklenen.json || hata "$ayar, '$dolgu' ile: manifest farkli"
    calistir "$ayar=$onek$yanlis$sonek"
    durum=$?
    [ $durum -ne 0 ] || hata "$ayar yanlis, '$dolgu' ile: durum 0"
    grep -q '^hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil$' gunluk ||
      hata "$ayar yanlis, '$dolgu' ile: ayarlar adiyla soylenmedi: $(cat gunluk)"
    if grep -q '^imzala' komutlar || [ -e manifest.json ]; then hata "$ayar yanlis, '$dolgu' ile: yine de imzalandi"; fi
  done
done

# A secret that is not a key is named alone; a host key that is not a key is said by dogrula's line
# before the recipe's, which names it; neither signs anything.
while IFS='|' read -r atama satir neden; do
  calistir "$atama"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden: durum 0"
  grep -q "$satir" gunluk || hata "$neden: '$satir' yok: $(cat gunluk)"
  if grep -q '^imzala' komutlar || [ -e manifest.json ]; then hata "$neden: yine de imzalandi"; fi
done <<TABLO
IMZALA_ANAHTAR=bu bir anahtar degil|^hata: IMZALA_ANAHTAR gecerli bir gizli anahtar degil$|a malformed secret
IMZALA_ANAHTAR=${ANAHTAR:0:20}|^hata: IMZALA_ANAHTAR gecerli bir gizli anahtar degil$|a secret cut short
IMZALA_ACIK=${ACIK:0:20}|^hata: acik anahtar gecersiz|a host key cut short
IMZALA_ACIK=${ACIK:0:20}|^hata: IMZALA_ANAHTAR, IMZALA_ACIK |a host key cut short
TABLO

# A plugin without a description: ACIKLAMA empty or not set at all, and the manifest alone is
# signed and checked.
for atama in "${ornek_aciklamasizlar[@]}"; do
  IFS=';' read -r -a atamalar <<<"$atama"
  calistir "${atamalar[@]}"
  durum=$?
  [ $durum -eq 0 ] || hata "aciklamasiz ($atama): durum $durum: $(cat gunluk)"
  cmp -s manifest.json beklenen.json || hata "aciklamasiz ($atama): manifest farkli"
  grep -q '^manifest dogru: ' gunluk || hata "aciklamasiz ($atama): manifest denetlenmedi"
  if grep -q -- '-aciklama\|-imza' komutlar || [ -e aciklama.imza.json ]; then
    hata "aciklamasiz ($atama): aciklama imzalandi: $(cat komutlar)"
  fi
done
# A description that is not there is named before anything is signed.
calistir ACIKLAMA=yok.json
durum=$?
[ $durum -ne 0 ] || hata "olmayan aciklama: durum 0"
grep -q '^hata: ACIKLAMA: yok.json yok' gunluk || hata "olmayan aciklama adiyla soylenmedi: $(cat gunluk)"
if [ -s komutlar ] || [ -e manifest.json ]; then hata "olmayan aciklama: yine de imzalandi: $(cat komutlar)"; fi

# An output setting that names an input or the other output, by the same path, with ./ in front,
# through a link to the file or through a link to its folder, is refused with a line naming both
# settings before any tool runs: every input as it was, nothing signed.
ln -s eklenti.exe bag.exe
ln -s aciklama.json bag.json
ln -s . bagli
cp eklenti.exe eklenti.kopya
cp aciklama.json aciklama.kopya
while IFS='|' read -r atama satir; do
  calistir "$atama"
  durum=$?
  [ $durum -eq 1 ] || hata "$atama: durum $durum: $(cat gunluk)"
  [ "$(cat gunluk)" = "$satir" ] || hata "$atama: '$satir' yok: $(cat gunluk)"
  [ ! -s komutlar ] || hata "$atama: araclar calisti: $(cat komutlar)"
  girdiler_degismedi "$atama" eklenti.exe aciklama.json
  if [ -e manifest.json ] || [ -e aciklama.imza.json ]; then hata "$atama: yine de imzalandi"; fi
done <<TABLO
CIKTI=eklenti.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=./eklenti.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=bag.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=bagli/eklenti.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=aciklama.json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=./aciklama.json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=bag.json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=$calisma/bagli/aciklama.json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=eklenti.exe|hata: ACIKLAMA_IMZA, DOSYA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=./eklenti.exe|hata: ACIKLAMA_IMZA, DOSYA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=bag.exe|hata: ACIKLAMA_IMZA, DOSYA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=aciklama.json|hata: ACIKLAMA_IMZA, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=./aciklama.json|hata: ACIKLAMA_IMZA, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=bagli/bag.json|hata: ACIKLAMA_IMZA, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=manifest.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
ACIKLAMA_IMZA=./manifest.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
ACIKLAMA_IMZA=bagli/manifest.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
ACIKLAMA_IMZA=$calisma/manifest.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
TABLO
# A key location's own files (the token's PIN file, its module) are inputs too: an output setting
# naming one by any spelling, percent-encoded in the URI or not, is refused with a line naming
# both before any tool runs, every file as it was; so is a location that carries the PIN itself.
printf '1234\n' >pin.txt
printf 'ELF modul' >modul.so
cp pin.txt pin.kopya
cp modul.so modul.kopya
ln -s pin.txt pin.bag
belirtec="pkcs11:token=imzala;object=eklenti"
while IFS='|' read -r yer atama satir; do
  [ -n "$yer" ] || continue
  calistir -IMZALA_ANAHTAR "IMZALA_ANAHTAR_YERI=$yer" "$atama"
  durum=$?
  [ $durum -eq 1 ] || hata "$yer $atama: durum $durum: $(cat gunluk)"
  [ "$(cat gunluk)" = "$satir" ] || hata "$yer $atama: '$satir' yok: $(cat gunluk)"
  [ ! -s komutlar ] || hata "$yer $atama: araclar calisti: $(cat komutlar)"
  girdiler_degismedi "$yer $atama" pin.txt modul.so
  if [ -e manifest.json ] || [ -e aciklama.imza.json ]; then hata "$yer $atama: yine de imzalandi"; fi
done <<TABLO
$belirtec?pin-source=file:pin.txt|CIKTI=pin.txt|hata: CIKTI, IMZALA_ANAHTAR_YERI pin-source ile ayni dosya: girdinin ustune yazilmaz
$belirtec?pin-source=file:pin.txt|CIKTI=./pin.txt|hata: CIKTI, IMZALA_ANAHTAR_YERI pin-source ile ayni dosya: girdinin ustune yazilmaz
$belirtec?pin-source=pin.txt|CIKTI=bagli/pin.txt|hata: CIKTI, IMZALA_ANAHTAR_YERI pin-source ile ayni dosya: girdinin ustune yazilmaz
$belirtec?pin-source=file:pin%2etxt|CIKTI=pin.bag|hata: CIKTI, IMZALA_ANAHTAR_YERI pin-source ile ayni dosya: girdinin ustune yazilmaz
$belirtec?module-path=modul.so&pin-source=file:$calisma/pin.txt|ACIKLAMA_IMZA=pin.txt|hata: ACIKLAMA_IMZA, IMZALA_ANAHTAR_YERI pin-source ile ayni dosya: girdinin ustune yazilmaz
$belirtec?module-path=modul%2Eso|ACIKLAMA_IMZA=./modul.so|hata: ACIKLAMA_IMZA, IMZALA_ANAHTAR_YERI module-path ile ayni dosya: girdinin ustune yazilmaz
$belirtec?pin-value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?module-path=modul.so&pin-value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec;pin-value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?pin-source=file:pin.txt&Pin-Value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?PIN-VALUE=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?pin%2Dvalue=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?pin-value%3D1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
pkcs11:pin-value=1234;token=imzala;object=eklenti|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
TABLO

# A description that is a folder is no description.
mkdir klasor.json
calistir ACIKLAMA=klasor.json
durum=$?
[ $durum -eq 1 ] || hata "klasor olan aciklama: durum $durum"
[ "$(cat gunluk)" = "hata: ACIKLAMA: klasor.json bir klasor: aciklama dosyasi verilmeli" ] ||
  hata "klasor olan aciklama adiyla soylenmedi: $(cat gunluk)"
[ ! -s komutlar ] || hata "klasor olan aciklama: araclar calisti: $(cat komutlar)"

# Every way a job can go wrong ends it with a non-zero status: the table is the assignments (split
# at ';') that break the run, and why it must fail.
while IFS='|' read -r atama neden; do
  [ -n "$atama" ] || continue
  IFS=';' read -r -a atamalar <<<"$atama"
  calistir "${atamalar[@]}"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden ($atama): durum 0"
  if grep -qF "$ANAHTAR" gunluk komutlar.strace; then hata "$neden: anahtar komut satirinda ya da gunlukte"; fi
done <<TABLO
IMZALA_ANAHTAR=$BASKA|another key than the host's: dogrula must refuse the manifest
IMZALA_ACIK=$BASKA|a host key of another key
IMZALA_ANAHTAR=$BASKA;ACIKLAMA=|another key than the host's, no description
IMZALA_ANAHTAR=|an empty secret (a secret missing from the store)
IMZALA_ANAHTAR=bu bir anahtar degil|a malformed secret
IMZALA_ANAHTAR=${ANAHTAR:0:20}|a secret cut short
IMZALA_ACIK=|no host key
DOSYA=yok.exe|a plugin that is not there
CIKTI=|no manifest path
ACIKLAMA=yok.json|a description that is not there
TABLO

# A tool that crashes fails the job, at every step: the check of the secret, each signing, each
# check of what was signed.
for cokme in dogrula:-key imzala:-surum imzala:-aciklama dogrula:-manifest dogrula:-imza; do
  calistir "COKME=$cokme"
  durum=$?
  [ $durum -ne 0 ] || hata "$cokme cokunce durum 0: $(cat gunluk)"
  grep -q "^${cokme%%:*} .*${cokme#*:} " komutlar || hata "$cokme hic calismadi: $(cat komutlar)"
done

# Each empty setting is named, and no tool has run.
for ayar in IMZALA_ANAHTAR IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI ACIKLAMA_IMZA; do
  calistir "$ayar="
  durum=$?
  [ $durum -ne 0 ] || hata "bos $ayar: durum 0"
  grep -q "^hata: $ayar bos" gunluk || hata "bos $ayar adiyla soylenmedi: $(cat gunluk)"
  [ ! -s komutlar ] || hata "bos $ayar: araclar calisti: $(cat komutlar)"
done

# A secret that is not the host key's is refused, saying so, before anything is signed.
while IFS='|' read -r atama neden; do
  calistir "$atama"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden: durum 0"
  grep -q '^hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil' gunluk ||
    hata "$neden: gizli anahtarin sunucunun anahtari olmadigi soylenmedi: $(cat gunluk)"
  if grep -q '^imzala' komutlar || [ -e manifest.json ] || [ -e aciklama.imza.json ]; then
    hata "$neden: yine de imzalandi: $(cat komutlar)"
  fi
done <<TABLO
IMZALA_ANAHTAR=$BASKA|another key than the host's
IMZALA_ACIK=$BASKA|a host key of another key
TABLO

# No argument is taken: -h, -help and --help print what the command reads and sign nothing;
# any other argument, or one more after those, is a command-line error, status 2, with the same
# text. Before, any argument was ignored and the job signed.
for argumanlar in "-h" "-help" "--help" "--yardim" "-x" "imzala" "-h|fazla" "|"; do
  IFS='|' read -r -a betik_argumanlari <<<"$argumanlar"
  [ "$argumanlar" != "|" ] || betik_argumanlari=("")
  calistir
  durum=$?
  beklenen=2
  case $argumanlar in -h | -help | --help) beklenen=0 ;; esac
  [ $durum -eq $beklenen ] || hata "imzala-ci $argumanlar: durum $durum: $(cat gunluk)"
  grep -q '^Kullanim: imzala-ci$' gunluk || hata "imzala-ci $argumanlar: kullanim yok: $(cat gunluk)"
  grep -q '^  ACIKLAMA_IMZA ' gunluk || hata "imzala-ci $argumanlar: ayarlar sayilmadi: $(cat gunluk)"
  if [ $beklenen -eq 2 ]; then
    grep -q "^imzala-ci arguman almaz: ${betik_argumanlari[0]}$" gunluk ||
      hata "imzala-ci $argumanlar: hata satiri yok: $(cat gunluk)"
  fi
  if [ -s komutlar ] || [ -e manifest.json ]; then hata "imzala-ci $argumanlar: imzalandi: $(cat komutlar)"; fi
done
betik_argumanlari=()

# Run by its path with its folder not on PATH, PATH empty: the tools beside it are found, as in
# the tarball's bin/ (before, dogrula was not found and the secret was blamed); without them
# beside it, the missing tool is named.
mkdir -p kutu/bin yalniz
cp "$kok/ornekler/imzala-ci.sh" kutu/bin/imzala-ci
cp "$kok/ornekler/imzala-ci.sh" yalniz/imzala-ci
cp yol/imzala yol/dogrula kutu/bin/
kabuk=(/bin/sh)
betik="$calisma/kutu/bin/imzala-ci"
calistir PATH=
durum=$?
[ $durum -eq 0 ] || hata "bos PATH ile yolundan: durum $durum: $(cat gunluk)"
cmp -s manifest.json beklenen.json || hata "bos PATH ile yolundan: manifest farkli"
[ "$(grep -c '^dogrula -acik ' komutlar)" -eq 2 ] || hata "bos PATH ile yolundan: denetlenmedi: $(cat komutlar)"
betik="$calisma/yalniz/imzala-ci"
calistir PATH=
durum=$?
[ $durum -eq 1 ] || hata "araclarsiz: durum $durum: $(cat gunluk)"
[ "$(cat gunluk)" = "hata: imzala bulunamadi: imzala-ci'nin yaninda ya da PATH icinde yok" ] ||
  hata "araclarsiz: eksik arac adiyla soylenmedi: $(cat gunluk)"
kabuk=(sh)
betik="$kok/ornekler/imzala-ci.sh"

# Traced, by the script's own shell or by a shell that sources it with set -x: the trace is there,
# the key is not, and the job still signs.
for iz in "sh -x" "bash -x" "sh -c|set -x; . \"\$0\"" "bash -c|set -x; . \"\$0\""; do
  IFS='|' read -r -a kabuk <<<"$iz"
  read -r -a bas <<<"${kabuk[0]}"
  kabuk=("${bas[@]}" "${kabuk[@]:1}")
  calistir
  durum=$?
  [ $durum -eq 0 ] || hata "$iz: durum $durum: $(cat gunluk)"
  # The check after signing runs alone: the trace of a pipeline's two sides, written at once by
  # two shells, may be cut into each other's lines.
  grep -q '^+* *[^ ]*dogrula -acik ' gunluk || hata "$iz: iz yok: $(cat gunluk)"
  if grep -qF "$ANAHTAR" gunluk; then hata "$iz: anahtar izde"; fi
done
kabuk=(sh)

# A key in OpenSSH's agent, started here, given as IMZALA_ANAHTAR_YERI instead of the secret: the
# same bytes as the key file; another host key is refused before anything is signed; the two
# settings together are refused before any tool runs.
ssh-agent -D -a "$calisma/ajan.sock" >/dev/null 2>&1 &
ajan=$!
for _ in $(seq 100); do [ -S "$calisma/ajan.sock" ] && break; sleep 0.05; done
# The seed as an OpenSSH private key file, which the agent takes from ssh-add.
python3 - "$ANAHTAR" >ajan.key <<'PY'
import base64, struct, subprocess, sys
tohum = base64.b64decode(sys.argv[1])
der = bytes.fromhex("302e020100300506032b657004220420") + tohum
acik = subprocess.run(["openssl", "pkey", "-inform", "DER", "-pubout", "-outform", "DER"],
                      input=der, capture_output=True, check=True).stdout[-32:]
d = lambda b: struct.pack(">I", len(b)) + b
ozel = struct.pack(">II", 7, 7) + d(b"ssh-ed25519") + d(acik) + d(tohum + acik) + d(b"ci")
ozel += bytes(range(1, 8 - len(ozel) % 8 + 1)) if len(ozel) % 8 else b""
govde = (b"openssh-key-v1\0" + d(b"none") + d(b"none") + d(b"") + struct.pack(">I", 1) +
         d(d(b"ssh-ed25519") + d(acik)) + d(ozel))
b64 = base64.b64encode(govde).decode()
print("-----BEGIN OPENSSH PRIVATE KEY-----")
print("\n".join(b64[i:i + 70] for i in range(0, len(b64), 70)))
print("-----END OPENSSH PRIVATE KEY-----")
PY
chmod 600 ajan.key
SSH_AUTH_SOCK="$calisma/ajan.sock" ssh-add ajan.key >/dev/null 2>&1 || hata "ssh-add anahtari eklemedi"
calistir -IMZALA_ANAHTAR IMZALA_ANAHTAR_YERI=ssh-agent: SSH_AUTH_SOCK="$calisma/ajan.sock"
durum=$?
[ $durum -eq 0 ] || hata "ssh-agent ile durum $durum: $(cat gunluk)"
cmp -s manifest.json beklenen.json || hata "ssh-agent ile manifest anahtar dosyasiyla yazilanla ayni degil"
cmp -s aciklama.imza.json beklenen.imza.json || hata "ssh-agent ile aciklama imzasi farkli"
[ "$(head -n 1 komutlar)" = "dogrula -key ssh-agent:$ACIK -acik $ACIK" ] ||
  hata "ssh-agent ile ilk adim anahtarin denetimi degil: $(cat komutlar)"
# With other Ed25519 keys in the agent, first and last, a bare ssh-agent: signs with the one
# IMZALA_ACIK names.
for ad in oncesi sonrasi; do
  ssh-keygen -q -t ed25519 -N "" -C "$ad" -f "ajan_$ad" || hata "ssh-keygen $ad"
done
SSH_AUTH_SOCK="$calisma/ajan.sock" ssh-add -D >/dev/null 2>&1
for k in ajan_oncesi ajan.key ajan_sonrasi; do
  SSH_AUTH_SOCK="$calisma/ajan.sock" ssh-add "$k" >/dev/null 2>&1 || hata "ssh-add $k"
done
rm -f manifest.json aciklama.imza.json
calistir -IMZALA_ANAHTAR IMZALA_ANAHTAR_YERI=ssh-agent: SSH_AUTH_SOCK="$calisma/ajan.sock"
durum=$?
[ $durum -eq 0 ] || hata "ssh-agent'ta uc anahtarla durum $durum: $(cat gunluk)"
cmp -s manifest.json beklenen.json || hata "ssh-agent'ta uc anahtarla manifest farkli"
cmp -s aciklama.imza.json beklenen.imza.json || hata "ssh-agent'ta uc anahtarla aciklama imzasi farkli"
calistir -IMZALA_ANAHTAR IMZALA_ANAHTAR_YERI=ssh-agent: SSH_AUTH_SOCK="$calisma/ajan.sock" \
  IMZALA_ACIK="$BASKA_ACIK"
durum=$?
[ $durum -ne 0 ] || hata "ssh-agent ile baska acik anahtar: durum 0"
grep -qx "hata: IMZALA_ANAHTAR_YERI, IMZALA_ACIK acik anahtarinin anahtari degil" gunluk ||
  hata "ssh-agent ile baska acik anahtar soylenmedi: $(cat gunluk)"
# A bare ssh-agent: asks for IMZALA_ACIK's key: the agent's line says it holds others, and which.
grep -q "^hata: ssh-agent'ta bu Ed25519 anahtar yok: $BASKA_ACIK; ajandakiler: .*$ACIK \"ci\"" gunluk ||
  hata "ssh-agent ile baska acik anahtar ajanin anahtari diye anilmadi: $(cat gunluk)"
if grep -q '^imzala' komutlar; then hata "ssh-agent ile baska acik anahtar: yine de imzalandi"; fi
calistir IMZALA_ANAHTAR_YERI=ssh-agent: SSH_AUTH_SOCK="$calisma/ajan.sock"
durum=$?
[ $durum -ne 0 ] || hata "iki anahtar ayari birlikte: durum 0"
grep -qx "hata: IMZALA_ANAHTAR ve IMZALA_ANAHTAR_YERI birlikte verildi: yalniz biri verilmeli" gunluk ||
  hata "iki anahtar ayari birlikte soylenmedi: $(cat gunluk)"
[ ! -s komutlar ] || hata "iki anahtar ayari birlikte: bir arac calisti: $(cat komutlar)"
kill "$ajan" 2>/dev/null

# A token the tools cannot reach (the static tools load no module; the dynamic ones find no
# such token): dogrula's one line says why, and the script adds none that blames the key.
calistir -IMZALA_ANAHTAR IMZALA_ANAHTAR_YERI="pkcs11:token=imzala-ci-yok;object=yok" IMZALA_PKCS11_PIN=1
durum=$?
[ $durum -ne 0 ] || hata "ulasilamayan token ile durum 0"
[ "$(grep -c '^hata:' gunluk)" -eq 1 ] && grep -q '^hata: pkcs11: ' gunluk ||
  hata "ulasilamayan token tek satirla soylenmedi: $(cat gunluk)"
if grep -q '^imzala' komutlar; then hata "ulasilamayan token ile yine de imzalandi"; fi

if [ "$hatalar" -ne 0 ]; then
  echo "ornek_ci_test: $hatalar hata" >&2
  exit 1
fi
echo "ornek_ci_test: tamam"
