#!/usr/bin/env bash
# Runs the commands of the Windows README (paket/README-windows.txt, the zip's README.txt) in
# wine's cmd, as a user pastes them into a console in the zip's folder, with a profile folder
# whose name holds a space (C:\Users\Ad Soyad): each one must end with status 0. PUBLIC-KEY is the
# key -uret printed, as the README says.
#   readme_windows_test.sh IMZALA_EXE DOGRULA_EXE README   (wine and WINEPREFIX from the environment)
set -uo pipefail
[ $# -eq 3 ] || { echo "kullanim: $0 IMZALA_EXE DOGRULA_EXE README" >&2; exit 2; }
readme="$(readlink -f "$3")"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
cp "$1" "$2" "$calisma/"
cd "$calisma"
mkdir "Ad Soyad"
profil="Z:$(pwd -P | tr / '\\')\\Ad Soyad"
printf 'MZ ornek eklenti\n' >eklenti.exe
printf '{"baslik": "Ornek eklenti"}\n' >aciklama.json

hatalar=0
hata() { echo "readme_windows_test: HATA: $*" >&2; hatalar=$((hatalar + 1)); }

# The README's commands: its indented lines that start one of the tools, but for those about the
# release's own files (their @NAME@ settings are filled in when the release is made).
mapfile -t komutlar < <(tr -d '\r' <"$readme" | grep -v '@[A-Z_]*@' |
  sed -n 's/^  \(\(imzala\|dogrula\)\.exe .*\)$/\1/p')
[ "${#komutlar[@]}" -gt 0 ] || hata "README'de komut yok"
acik=""
for komut in "${komutlar[@]}"; do
  komut="${komut//PUBLIC-KEY/$acik}"
  printf '@echo off\r\nset "USERPROFILE=%s"\r\n%s\r\n' "$profil" "$komut" >komut.cmd
  wine cmd /c komut.cmd </dev/null >cikti.txt 2>&1
  durum=$?
  [ $durum -eq 0 ] || hata "$komut: durum $durum: $(cat cikti.txt)"
  case $komut in *" -uret "*) acik="$(tr -d '\r' <cikti.txt | tail -n 1)" ;; esac
done
[ -s "Ad Soyad/imzala.key" ] || hata "anahtar profil klasorune yazilmadi: $(ls -A)"
[ -s manifest.json ] && [ -s aciklama.imza.json ] || hata "README'nin imzalari yazilmadi: $(ls -A)"

if [ "$hatalar" -ne 0 ]; then
  echo "readme_windows_test: $hatalar hata" >&2
  exit 1
fi
echo "readme_windows_test: tamam"
