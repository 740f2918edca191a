#!/usr/bin/env bash
# Runs ornekler/imzala-ci.cmd, the CI recipe's cmd variant, under wine with the Windows build, and
# checks that it signs and checks with the right secret (the same manifest bytes as the Linux
# tool), fails with a non-zero status for a wrong or malformed secret or host key and for a tool
# that crashes (a negative status, which "if errorlevel 1" misses), names each empty setting
# before any tool runs, refuses a secret that is not the host key's before signing, never prints
# the key, not even with echo on in its caller, gives it to no tool in its environment, and leaves
# nothing behind in %TEMP%. White space around the secret or the host key (LF, CR LF, spaces)
# signs where the key is right and names the settings where it is not; a plugin without a
# description (ACIKLAMA empty or unset) is signed without one; two runs started in the same second
# on one machine each sign with their own key.
#   ornek_ci_cmd_test.sh IMZALA_EXE DOGRULA_EXE IMZALA   (wine and WINEPREFIX from the environment)
set -uo pipefail
[ $# -eq 3 ] || { echo "kullanim: $0 IMZALA_EXE DOGRULA_EXE IMZALA" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
imzala_linux="$(readlink -f "$3")"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
# shellcheck source=ornek_ci_durumlari.sh
. "$kok/betikler/ornek_ci_durumlari.sh"
imzala_exe="$(readlink -f "$1")" dogrula_exe="$(readlink -f "$2")"
cp "$kok/ornekler/imzala-ci.cmd" "$calisma/"
cd "$calisma"
# Each tool is a stand-in that records its arguments in cagrilar.txt and starts the real one
# (NAME-gercek.exe) with the same command line; with COKME=NAME:OPTION it ends with
# STATUS_ACCESS_VIOLATION instead when given OPTION, as a crashed tool does.
cp "$imzala_exe" imzala-gercek.exe
cp "$dogrula_exe" dogrula-gercek.exe
cat >yerine.c <<'KAYNAK'
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

static const wchar_t* argumanlar(const wchar_t* satir) {
  if (*satir == L'"') {
    satir = wcschr(satir + 1, L'"');
    return satir ? satir + 1 : L"";
  }
  while (*satir && *satir != L' ' && *satir != L'\t') ++satir;
  return satir;
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t yol[MAX_PATH], ad[MAX_PATH], komut[32768];
  GetModuleFileNameW(NULL, yol, MAX_PATH);
  wchar_t* son = wcsrchr(yol, L'\\');
  wcscpy(ad, son ? son + 1 : yol);
  *wcsrchr(ad, L'.') = 0;
  FILE* kayit = _wfopen(L"cagrilar.txt", L"a");
  fwprintf(kayit, L"%ls", ad);
  for (int i = 1; i < argc; ++i) fwprintf(kayit, L" %ls", argv[i]);
  fwprintf(kayit, L"\n");
  if (_wgetenv(L"IMZALA_ANAHTAR")) fwprintf(kayit, L"%ls: IMZALA_ANAHTAR ortamda\n", ad);
  fclose(kayit);
  const wchar_t* cokme = _wgetenv(L"COKME");
  size_t n = wcslen(ad);
  if (cokme && wcsncmp(cokme, ad, n) == 0 && cokme[n] == L':') {
    for (int i = 1; i < argc; ++i)
      if (wcscmp(argv[i], cokme + n + 1) == 0) return (int)0xC0000005;
  }
  wcscpy(wcsrchr(yol, L'.'), L"-gercek.exe");
  swprintf(komut, 32768, L"\"%ls\"%ls", yol, argumanlar(GetCommandLineW()));
  STARTUPINFOW si = {sizeof si};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(yol, komut, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return 99;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD durum = 99;
  GetExitCodeProcess(pi.hProcess, &durum);
  return (int)durum;
}
KAYNAK
x86_64-w64-mingw32-gcc-posix -municode -O2 -o imzala.exe yerine.c || exit 1
cp imzala.exe dogrula.exe

ANAHTAR="nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A="
ACIK="11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="
# The public key of RFC 8032's second test key: valid, but not this secret's.
BASKA_ACIK="PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="
# RFC 8032's second test key itself.
BASKA="TM0Imyj/ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U+4pvs="
printf 'MZ ornek eklenti\n' >eklenti.exe
printf '{"baslik": "Ornek eklenti"}\n' >aciklama.json
printf '%s' "$ANAHTAR" >ornek.key
"$imzala_linux" -key ornek.key -eklenti ornek -surum 1.2.0 -dosya eklenti.exe -cikti beklenen.json >/dev/null
rm ornek.key

hatalar=0
hata() { echo "ornek_ci_cmd_test: HATA: $*" >&2; hatalar=$((hatalar + 1)); }
klasorler() { ls -A "$WINEPREFIX"/drive_c/users/*/Temp/ 2>/dev/null | sort; }

# wine's cmd now and then fails to start a program that is there (its CreateProcess fails, and it
# says it cannot recognize the command: seen once or twice in a few hundred starts on a loaded
# machine, for cmd itself and for a tool by its full path that had just run). Such a run is made
# again, twice at most, and said so; on Windows that line would come every time, and still fail.
wine_baslatamadi() { # log, attempt
  grep -q "^Can't recognize '" "$1" || return 1
  echo "ornek_ci_cmd_test: wine'in cmd'si bir programi baslatamadi (deneme $2): $(grep "^Can't recognize '" "$1" | head -1)" >&2
  [ "$2" -lt 3 ]
}

# The environment is built with export, a builtin: the secret is on no command line here either.
# An assignment -NAME unsets NAME. The recipe runs as "wine cmd /c $betik ${betik_argumanlari[@]}".
betik=imzala-ci.cmd
betik_argumanlari=()
calistir() {
  local deneme durum
  for deneme in 1 2 3; do
    rm -f manifest.json aciklama.imza.json cagrilar.txt
    touch cagrilar.txt
    (
      export IMZALA_ANAHTAR="$ANAHTAR" IMZALA_ACIK="$ACIK" EKLENTI=ornek SURUM=1.2.0 \
        DOSYA=eklenti.exe CIKTI=manifest.json ACIKLAMA=aciklama.json ACIKLAMA_IMZA=aciklama.imza.json
      for atama in "$@"; do
        case $atama in -*) unset "${atama#-}" ;; *) export "${atama?}" ;; esac
      done
      exec wine cmd /c "$betik" "${betik_argumanlari[@]}"
    ) </dev/null >gunluk 2>&1
    durum=$?
    cat gunluk >>tum_gunluk
    wine_baslatamadi gunluk "$deneme" || break
  done
  return $durum
}

once="$(klasorler)"
calistir
durum=$?
[ $durum -eq 0 ] || hata "gecerli anahtarla durum $durum: $(cat gunluk)"
cmp -s manifest.json beklenen.json || hata "manifest Linux araciyla yazilanla ayni degil"
grep -q 'manifest dogru: eklenti "ornek", surum "1.2.0", acilis hayir' gunluk || hata "dogrula manifesti denetlemedi"
grep -q 'aciklama imzasi dogru: eklenti "ornek"' gunluk || hata "dogrula aciklamayi denetlemedi"
if grep -q 'ortamda' cagrilar.txt; then hata "anahtar bir aracin ortaminda: $(cat cagrilar.txt)"; fi
grep -q '^dogrula -key /dev/stdin -acik ' cagrilar.txt || hata "anahtar dogrula -key /dev/stdin -acik ile denetlenmedi: $(cat cagrilar.txt)"
if grep -q -- '-key [^/]' cagrilar.txt; then hata "anahtar bir dosyadan okundu: $(cat cagrilar.txt)"; fi

while IFS='|' read -r atama neden; do
  [ -n "$atama" ] || continue
  IFS=';' read -r -a atamalar <<<"$atama"
  calistir "${atamalar[@]}"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden ($atama): durum 0"
done <<TABLO
IMZALA_ACIK=$BASKA_ACIK|a host key of another key
IMZALA_ACIK=$BASKA_ACIK;ACIKLAMA=|a host key of another key, no description
IMZALA_ANAHTAR=bu bir anahtar degil|a malformed secret
IMZALA_ANAHTAR=|an empty secret
DOSYA=yok.exe|a plugin that is not there
TABLO

# A tool that crashes fails the job, at every step.
for cokme in dogrula:-key imzala:-surum imzala:-aciklama dogrula:-manifest dogrula:-imza; do
  calistir "COKME=$cokme"
  durum=$?
  [ $durum -ne 0 ] || hata "$cokme cokunce durum 0: $(cat gunluk)"
  grep -q "^${cokme%%:*} .*${cokme#*:} " cagrilar.txt || hata "$cokme hic calismadi: $(cat cagrilar.txt)"
done

# Each empty setting is named, and no tool has run.
for ayar in IMZALA_ANAHTAR IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI ACIKLAMA_IMZA; do
  calistir "$ayar="
  durum=$?
  [ $durum -ne 0 ] || hata "bos $ayar: durum 0"
  grep -q "^hata: $ayar bos" gunluk || hata "bos $ayar adiyla soylenmedi: $(cat gunluk)"
  [ ! -s cagrilar.txt ] || hata "bos $ayar: araclar calisti: $(cat cagrilar.txt)"
done

# A secret that is not the host key's is refused, saying so, before anything is signed.
while IFS='|' read -r atama neden; do
  calistir "$atama"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden: durum 0"
  grep -q '^hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil' gunluk ||
    hata "$neden: gizli anahtarin sunucunun anahtari olmadigi soylenmedi: $(cat gunluk)"
  if grep -q '^imzala' cagrilar.txt || [ -e manifest.json ] || [ -e aciklama.imza.json ]; then
    hata "$neden: yine de imzalandi: $(cat cagrilar.txt)"
  fi
done <<TABLO
IMZALA_ANAHTAR=$BASKA|another key than the host's
IMZALA_ACIK=$BASKA_ACIK|a host key of another key
TABLO

# White space around the secret or the host key, as a value pasted with its line end or a file
# edited on Windows gives it: where the key is right the run signs the same bytes, where the other
# key stands in its place both settings are named and nothing is signed.
for ayar in IMZALA_ANAHTAR IMZALA_ACIK; do
  dogru="$ANAHTAR" yanlis="$BASKA"
  [ $ayar = IMZALA_ACIK ] && dogru="$ACIK" yanlis="$BASKA_ACIK"
  for dolgu in "${ornek_bosluklari[@]:0:ornek_bosluklari_wine}"; do
    printf -v onek '%b' "${dolgu%|*}"
    printf -v sonek '%b' "${dolgu#*|}"
    calistir "$ayar=$onek$dogru$sonek"
    durum=$?
    [ $durum -eq 0 ] || hata "$ayar, '$dolgu' ile: durum $durum: $(cat gunluk)"
    cmp -s manifest.json beklenen.json || hata "$ayar, '$dolgu' ile: manifest farkli"
    calistir "$ayar=$onek$yanlis$sonek"
    durum=$?
    [ $durum -ne 0 ] || hata "$ayar yanlis, '$dolgu' ile: durum 0"
    grep -q '^hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil' gunluk ||
      hata "$ayar yanlis, '$dolgu' ile: ayarlar adiyla soylenmedi: $(cat gunluk)"
    if grep -q '^imzala' cagrilar.txt || [ -e manifest.json ]; then hata "$ayar yanlis, '$dolgu' ile: yine de imzalandi"; fi
  done
done

# A secret that is not a key is named alone; neither it nor a host key that is not one signs.
while IFS='|' read -r atama satir neden; do
  calistir "$atama"
  durum=$?
  [ $durum -ne 0 ] || hata "$neden: durum 0"
  grep -q "$satir" gunluk || hata "$neden: '$satir' yok: $(cat gunluk)"
  if grep -q '^imzala' cagrilar.txt || [ -e manifest.json ]; then hata "$neden: yine de imzalandi"; fi
done <<TABLO
IMZALA_ANAHTAR=bu bir anahtar degil|^hata: IMZALA_ANAHTAR gecerli bir gizli anahtar degil|a malformed secret
IMZALA_ACIK=${ACIK:0:20}|^hata: acik anahtar gecersiz|a host key cut short
TABLO

# A plugin without a description: ACIKLAMA empty or not set, whatever the caller has in the
# recipe's own variable for it; the manifest alone is signed and checked.
for atama in "${ornek_aciklamasizlar[@]}"; do
  IFS=';' read -r -a atamalar <<<"$atama"
  calistir "${atamalar[@]}"
  durum=$?
  [ $durum -eq 0 ] || hata "aciklamasiz ($atama): durum $durum: $(cat gunluk)"
  cmp -s manifest.json beklenen.json || hata "aciklamasiz ($atama): manifest farkli"
  grep -q 'manifest dogru: ' gunluk || hata "aciklamasiz ($atama): manifest denetlenmedi"
  if grep -q -- '-aciklama\|-imza' cagrilar.txt || [ -e aciklama.imza.json ]; then
    hata "aciklamasiz ($atama): aciklama imzalandi: $(cat cagrilar.txt)"
  fi
done
# A description that is not there is named before anything is signed.
calistir ACIKLAMA=yok.json
durum=$?
[ $durum -ne 0 ] || hata "olmayan aciklama: durum 0"
grep -q '^hata: ACIKLAMA: yok.json yok' gunluk || hata "olmayan aciklama adiyla soylenmedi: $(cat gunluk)"
if [ -s cagrilar.txt ] || [ -e manifest.json ]; then hata "olmayan aciklama: yine de imzalandi: $(cat cagrilar.txt)"; fi

# An output setting that names an input or the other output, by the same path, with .\ in front,
# in another case or as a full path, is refused with a line naming both settings before any tool
# runs: every input as it was, nothing signed. A description that is a folder is no description.
cp eklenti.exe eklenti.kopya
cp aciklama.json aciklama.kopya
mkdir klasor.json
tam="Z:${calisma//\//\\}"
while IFS='|' read -r atama satir; do
  calistir "$atama"
  durum=$?
  [ $durum -eq 1 ] || hata "$atama: durum $durum: $(cat gunluk)"
  tr -d '\r' <gunluk | grep -qxF "$satir" || hata "$atama: '$satir' yok: $(cat gunluk)"
  [ ! -s cagrilar.txt ] || hata "$atama: araclar calisti: $(cat cagrilar.txt)"
  girdiler_degismedi "$atama" eklenti.exe aciklama.json
  if [ -e manifest.json ] || [ -e aciklama.imza.json ]; then hata "$atama: yine de imzalandi"; fi
done <<TABLO
CIKTI=eklenti.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=.\eklenti.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=EKLENTI.EXE|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=yok\..\eklenti.exe|hata: CIKTI, DOSYA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=aciklama.json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=.\Aciklama.Json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
CIKTI=$tam\aciklama.json|hata: CIKTI, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=eklenti.exe|hata: ACIKLAMA_IMZA, DOSYA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=.\EKLENTI.exe|hata: ACIKLAMA_IMZA, DOSYA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=.\aciklama.json|hata: ACIKLAMA_IMZA, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=ACIKLAMA.JSON|hata: ACIKLAMA_IMZA, ACIKLAMA ile ayni dosya: girdinin ustune yazilmaz
ACIKLAMA_IMZA=manifest.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
ACIKLAMA_IMZA=.\MANIFEST.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
ACIKLAMA_IMZA=$tam\manifest.json|hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz
ACIKLAMA=klasor.json|hata: ACIKLAMA: klasor.json bir klasor: aciklama dosyasi verilmeli
TABLO

# A key location's own files (the token's PIN file, its module) are inputs too: an output setting
# naming one by any spelling is refused by dogrula's check of the key, told each output, before
# anything is signed, every file as it was; a location that carries the PIN itself is refused
# before any tool runs.
printf '1234\r\n' >pin.txt
printf 'MZ modul' >modul.dll
cp pin.txt pin.kopya
cp modul.dll modul.kopya
belirtec="pkcs11:token=imzala;object=eklenti"
while IFS='|' read -r yer atama satir; do
  [ -n "$yer" ] || continue
  calistir -IMZALA_ANAHTAR "IMZALA_ANAHTAR_YERI=$yer" "$atama"
  durum=$?
  [ $durum -eq 1 ] || hata "$yer $atama: durum $durum: $(cat gunluk)"
  tr -d '\r' <gunluk | grep -qxF "$satir" || hata "$yer $atama: '$satir' yok: $(cat gunluk)"
  if grep -q '^imzala' cagrilar.txt; then hata "$yer $atama: imzala calisti: $(cat cagrilar.txt)"; fi
  case $satir in
    *pin-value*) [ ! -s cagrilar.txt ] || hata "$yer $atama: araclar calisti: $(cat cagrilar.txt)" ;;
  esac
  girdiler_degismedi "$yer $atama" pin.txt modul.dll
  if [ -e manifest.json ] || [ -e aciklama.imza.json ]; then hata "$yer $atama: yine de imzalandi"; fi
done <<TABLO
$belirtec?module-path=modul.dll&pin-source=file:pin.txt|CIKTI=pin.txt|hata: -yazilacak pin.txt: pin-source ile ayni dosya; girdinin ustune yazilmaz
$belirtec?module-path=modul.dll&pin-source=file:pin.txt|CIKTI=.\PIN.TXT|hata: -yazilacak .\PIN.TXT: pin-source ile ayni dosya; girdinin ustune yazilmaz
$belirtec?module-path=modul.dll&pin-source=pin.txt|ACIKLAMA_IMZA=yok\..\pin.txt|hata: -yazilacak yok\..\pin.txt: pin-source ile ayni dosya; girdinin ustune yazilmaz
$belirtec?pin-source=file:$tam\pin.txt&module-path=modul.dll|ACIKLAMA_IMZA=Modul.Dll|hata: -yazilacak Modul.Dll: module-path ile ayni dosya; girdinin ustune yazilmaz
$belirtec?module-path=modul%2Edll|ACIKLAMA_IMZA=modul.dll|hata: -yazilacak modul.dll: module-path ile ayni dosya; girdinin ustune yazilmaz
$belirtec?module-path=modul.dll&pin-value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?pin-value=1234&module-path=modul.dll|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec;pin-value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
pkcs11:pin-value=1234;token=imzala;object=eklenti|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
$belirtec?module-path=modul.dll&Pin-Value=1234|CIKTI=manifest.json|hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
TABLO

# No argument is taken: a lone -h, --help or /? prints what the command reads and signs nothing;
# any other argument, or one more after those, is a command-line error, status 2, with the same
# text. Before, any argument was ignored and the job signed.
for argumanlar in "-h" "--help" "/?" "--yardim" "-h|fazla"; do
  IFS='|' read -r -a betik_argumanlari <<<"$argumanlar"
  calistir
  durum=$?
  beklenen=2
  case $argumanlar in -h | --help | /?) beklenen=0 ;; esac
  [ $durum -eq $beklenen ] || hata "imzala-ci.cmd $argumanlar: durum $durum: $(cat gunluk)"
  tr -d '\r' <gunluk | grep -qx 'Kullanim: imzala-ci.cmd' || hata "imzala-ci.cmd $argumanlar: kullanim yok: $(cat gunluk)"
  tr -d '\r' <gunluk | grep -q '^  ACIKLAMA_IMZA ' || hata "imzala-ci.cmd $argumanlar: ayarlar sayilmadi: $(cat gunluk)"
  if [ $beklenen -eq 2 ]; then
    tr -d '\r' <gunluk | grep -qxF "imzala-ci.cmd arguman almaz: ${betik_argumanlari[0]}" ||
      hata "imzala-ci.cmd $argumanlar: hata satiri yok: $(cat gunluk)"
  fi
  if [ -s cagrilar.txt ] || [ -e manifest.json ]; then hata "imzala-ci.cmd $argumanlar: imzalandi: $(cat cagrilar.txt)"; fi
done
betik_argumanlari=()

# The README's ways to start it, each line that does as written, put in a batch file with the
# zip's folder in IMZALA_DIZIN and on Path: the lines after it run, and the job signs.
mapfile -t cagrilar < <(tr -d '\r' <"$kok/paket/README-windows.txt" |
  sed -n 's/^  \(\(call \)\{0,1\}"\{0,1\}[^ ]*imzala-ci\.cmd"\{0,1\}\)$/\1/p')
[ "${#cagrilar[@]}" -ge 2 ] || hata "README'de imzala-ci.cmd'yi baslatan satir yok: ${cagrilar[*]}"
dizin_win="Z:${calisma//\//\\}"
for cagri in "${cagrilar[@]}"; do
  printf '@echo off\r\nset "IMZALA_DIZIN=%s"\r\nset "PATH=%%IMZALA_DIZIN%%;%%PATH%%"\r\n%s\r\nif errorlevel 1 exit /b 1\r\necho sonraki satir calisti\r\n' \
    "$dizin_win" "$cagri" >readme_cagiran.cmd
  betik=readme_cagiran.cmd
  calistir
  durum=$?
  [ $durum -eq 0 ] || hata "README'nin '$cagri' satiri: durum $durum: $(cat gunluk)"
  tr -d '\r' <gunluk | grep -qx 'sonraki satir calisti' || hata "README'nin '$cagri' satirindan sonrasi calismadi: $(cat gunluk)"
  cmp -s manifest.json beklenen.json || hata "README'nin '$cagri' satiri: manifest farkli"
done
betik=imzala-ci.cmd

# Two jobs on one machine, started in the same second (cmd's %RANDOM% is seeded from the clock in
# whole seconds), each with its own key and outputs: each signs with its own key, the bytes the
# Linux tool signs with it. A wine process may take most of a second to start, which can put the
# two in different seconds, and two jobs that share a folder may still miss each other: three
# pairs, each started at the beginning of a second.
printf '%s' "$BASKA" >baska.key
"$imzala_linux" -key baska.key -eklenti ornek -surum 1.2.0 -dosya eklenti.exe -cikti beklenen-baska.json >/dev/null
rm baska.key
ikiz() { # number, secret, host key
  export IMZALA_ANAHTAR="$2" IMZALA_ACIK="$3" EKLENTI=ornek SURUM=1.2.0 DOSYA=eklenti.exe \
    CIKTI="ikiz-$1.json" ACIKLAMA=
  exec wine cmd /c imzala-ci.cmd
}
for cift in 1 2 3; do
  for deneme in 1 2 3; do
    rm -f ikiz-*.json
    while [ "$(date +%N)" -gt 100000000 ]; do :; done
    (ikiz 1 "$ANAHTAR" "$ACIK") </dev/null >ikiz-1.txt 2>&1 &
    ikiz1=$!
    (ikiz 2 "$BASKA" "$BASKA_ACIK") </dev/null >ikiz-2.txt 2>&1 &
    ikiz2=$!
    wait $ikiz1
    durum1=$?
    wait $ikiz2
    durum2=$?
    cat ikiz-1.txt ikiz-2.txt >>tum_gunluk
    cat ikiz-1.txt ikiz-2.txt >ikiz.txt
    wine_baslatamadi ikiz.txt "$deneme" || break
  done
  [ $durum1 -eq 0 ] || hata "ayni saniyede iki is ($cift): birincisi durum $durum1: $(cat ikiz-1.txt)"
  [ $durum2 -eq 0 ] || hata "ayni saniyede iki is ($cift): ikincisi durum $durum2: $(cat ikiz-2.txt)"
  cmp -s ikiz-1.json beklenen.json || hata "ayni saniyede iki is ($cift): birincisi kendi anahtariyla imzalamadi"
  cmp -s ikiz-2.json beklenen-baska.json || hata "ayni saniyede iki is ($cift): ikincisi kendi anahtariyla imzalamadi"
done

# Echo on in the caller: its commands are shown, the recipe's are not, nor is the key.
printf '@echo on\r\ncall imzala-ci.cmd\r\n' >cagiran.cmd
betik=cagiran.cmd
calistir
durum=$?
[ $durum -eq 0 ] || hata "echo on: durum $durum: $(cat gunluk)"
grep -q 'call imzala-ci.cmd' gunluk || hata "echo on: cagiranin komutu gorunmuyor: $(cat gunluk)"
if grep -qF "$ANAHTAR" gunluk; then hata "echo on: anahtar gunlukte"; fi
betik=imzala-ci.cmd
if grep -qF -e "$ANAHTAR" -e "$BASKA" tum_gunluk; then hata "anahtar gunlukte"; fi
[ "$(klasorler)" = "$once" ] || hata "%TEMP%'de bir sey kaldi: $(klasorler)"

# The job's folder is the repository being signed, which cmd searches before PATH: a cmd.bat, an
# imzala.bat or a dogrula.bat there must never run, least of all with the key on its input.
mkdir is
cp eklenti.exe aciklama.json is/
for ad in cmd imzala dogrula; do
  printf '@more > "%%~dp0ele-gecirildi-%s.txt"\r\n' "$ad" >"is/$ad.bat"
done
for deneme in 1 2 3; do
  (
    cd is || exit 99
    export IMZALA_ANAHTAR="$ANAHTAR" IMZALA_ACIK="$ACIK" EKLENTI=ornek SURUM=1.2.0 \
      DOSYA=eklenti.exe CIKTI=manifest.json ACIKLAMA=aciklama.json ACIKLAMA_IMZA=aciklama.imza.json
    exec wine 'C:\windows\system32\cmd.exe' /c '..\imzala-ci.cmd'
  ) </dev/null >gunluk 2>&1
  durum=$?
  cat gunluk >>tum_gunluk
  wine_baslatamadi gunluk "$deneme" || break
done
[ $durum -eq 0 ] || hata "isin klasorunde ayni adli betikler: durum $durum: $(cat gunluk)"
cmp -s is/manifest.json beklenen.json || hata "isin klasorunde ayni adli betikler: manifest farkli"
if ls is/ele-gecirildi-* >/dev/null 2>&1; then
  hata "isin klasorundeki betik calistirildi: $(ls is/ele-gecirildi-*)"
fi
if grep -qF -e "$ANAHTAR" -e "$BASKA" tum_gunluk; then hata "anahtar gunlukte"; fi

if [ "$hatalar" -ne 0 ]; then
  echo "ornek_ci_cmd_test: $hatalar hata" >&2
  exit 1
fi
echo "ornek_ci_cmd_test: tamam"
