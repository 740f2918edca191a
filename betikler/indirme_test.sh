#!/usr/bin/env bash
# Runs every download check that README.md, the installed README (paket/README-linux.txt) and the
# zip's README.txt (paket/README-windows.txt) give, exactly as a paste runs them (bash without -e;
# the dogrula.exe ones in wine's cmd), in C.UTF-8 and tr_TR.UTF-8, against a release signed with a
# throwaway key by betikler/surum_imzasi.sh and against each tampering of it below: the genuine
# release must pass with the success line for the file; every tampering must end with a status
# other than 0 and print no success line for any file.
#   indirme_test.sh IMZALA DOGRULA [DOGRULA_EXE]   (wine and WINEPREFIX from the environment)
# Without DOGRULA_EXE the commands for bash (the Git Bash one of README.txt among them) run and the
# dogrula.exe ones are named and skipped; with it, only the dogrula.exe ones run, in wine's cmd.
# PowerShell does not run here.
set -uo pipefail
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "kullanim: $0 IMZALA DOGRULA [DOGRULA_EXE]" >&2; exit 2; }
imzala="$(readlink -f "$1")" dogrula="$(readlink -f "$2")" dogrula_exe="${3:+$(readlink -f "$3")}"
kok="$(cd "$(dirname "$0")/.." && pwd)"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
hatalar=0
hata() {
  echo "indirme_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}
yerel_ayarlar=(C.UTF-8 tr_TR.UTF-8)
for yerel in "${yerel_ayarlar[@]}"; do
  locale -a | grep -qix "${yerel/UTF-8/utf8}" || hata "$yerel yerel ayari yok (bash betikler/kur.sh test kurar)"
done

# The release: its five files, SHA256SUMS over them, signed with a throwaway key.
surum=1.0.0
asil="$calisma/asil"
mkdir -p "$asil" "$calisma/bin"
ln -s "$dogrula" "$calisma/bin/dogrula"
dosyalar=("imzala_${surum}_amd64.deb" "imzala-$surum-linux-x86_64.tar.gz" "imzala-$surum-windows-x86_64.zip"
  "imzala-$surum-source.tar.gz" "imzala-$surum-buildinfo.txt")
for ad in "${dosyalar[@]}"; do printf 'icerik of %s\n' "$ad" >"$asil/$ad"; done
(cd "$asil" && sha256sum -- "${dosyalar[@]}" >SHA256SUMS)
"$imzala" -uret "$calisma/deneme.key" >"$calisma/deneme.pub"
"$imzala" -uret "$calisma/baska.key" >/dev/null
bash "$kok/betikler/surum_imzasi.sh" "$asil" "$imzala" "$dogrula" "$calisma/deneme.pub" <"$calisma/deneme.key" \
  >/dev/null 2>"$calisma/imza.err" || hata "surum_imzasi.sh: $(cat "$calisma/imza.err")"
"$imzala" -key "$calisma/baska.key" -eklenti imzala-surum -aciklama "$asil/SHA256SUMS" \
  -cikti "$calisma/baska.imza.json" >/dev/null
yayimlanan="$(tr -d '[:space:]' <"$kok/paket/surum-anahtari.pub")"
deneme="$(cat "$calisma/deneme.pub")"

# The tamperings, each on a copy of the release in the current folder; $hedef is the file the
# command names, the one about to be installed. Each prints the name the user saved it under.
degistir_bayt() { printf 'X' | dd of="$1" bs=1 seek=3 conv=notrunc status=none; }
satiri_duzenle() { # FILE: the file replaced, and its line in SHA256SUMS edited to match
  printf 'baska icerik\n' >"$1"
  local ozet
  ozet="$(sha256sum <"$1" | cut -c1-64)"
  sed -i "s/^[0-9a-f]*  $1\$/$ozet  $1/" SHA256SUMS
}
kurcala() { # CASE
  local yeni
  case "$1" in
    asil) ;;
    degisen_bayt) degistir_bayt "$hedef" ;;
    eklenen_satir) printf 'ek\n' >imzala-ek.bin && sha256sum imzala-ek.bin >>SHA256SUMS ;;
    duzenlenen_satir) satiri_duzenle "$hedef" ;;
    tekrarlanan_satir) printf 'baska icerik\n' >"$hedef" && echo "$(sha256sum <"$hedef" | cut -c1-64)  $hedef" >>SHA256SUMS ;;
    baska_imzaci) cp "$calisma/baska.imza.json" SHA256SUMS.imza.json ;;
    tekrarlanan_uye) sed -i "2i\\  \"imza\": \"$(sed -n 's/.*"imza": "\([^"]*\)".*/\1/p' "$calisma/baska.imza.json")\"," SHA256SUMS.imza.json ;;
    kesik_imza) head -c 60 SHA256SUMS.imza.json >k && mv k SHA256SUMS.imza.json ;;
    imza_yok) rm SHA256SUMS.imza.json ;;
    ozetler_yok) rm SHA256SUMS ;;
    bos_ozetler) : >SHA256SUMS ;;
    crlf) sed -i 's/$/\r/' SHA256SUMS ;;
    dosya_yok) rm "$hedef" ;;
    yalniz_ozetler) find . -mindepth 1 ! -name SHA256SUMS -delete ;;
    adi_degisik | adi_degisik_asli_yaninda)
      yeni="${hedef%.*}(1).${hedef##*.}"
      [ "${hedef%.tar.gz}" = "$hedef" ] || yeni="${hedef%.tar.gz}(1).tar.gz"
      cp "$hedef" "$yeni" && degistir_bayt "$yeni"
      [ "$1" = adi_degisik_asli_yaninda ] || rm "$hedef"
      echo "$yeni"
      return
      ;;
  esac
  echo "$hedef"
}
durumlar=(asil degisen_bayt eklenen_satir duzenlenen_satir tekrarlanan_satir baska_imzaci tekrarlanan_uye
  kesik_imza imza_yok ozetler_yok bos_ozetler crlf dosya_yok yalniz_ozetler adi_degisik adi_degisik_asli_yaninda)

# A success line for a file: dogrula's, or sha256sum's in any language.
basarili() { tr -d '\r' <"$1" | grep -E '^indirilen dosya dogru: |: (OK|Tamam)$'; }

# Runs one command on every case, in each locale. nasil: bash or cmd.
dene() { # what, nasil, command
  local ne="$1" nasil="$2" komut="$3" hedef yerel durum ad dizin calistir satirlar sonuc beklenen
  hedef=""
  for ad in "${dosyalar[@]}"; do case "$komut" in *"$ad"*) hedef="$ad" ;; esac; done
  [ -n "$hedef" ] || { hata "$ne: komut bir surum dosyasi anmiyor:"$'\n'"$komut"; return; }
  [[ $komut == *"$deneme"* ]] || { hata "$ne: komut surum anahtarini gostermiyor:"$'\n'"$komut"; return; }
  # What the README says success prints, in every locale: dogrula's line, or sha256sum's in English.
  beklenen="indirilen dosya dogru: \"$hedef\", imzali \"SHA256SUMS\" listesinde"
  [[ $komut != *openssl* ]] || beklenen="$hedef: OK"
  for yerel in "${yerel_ayarlar[@]}"; do
    for durum in "${durumlar[@]}"; do
      dizin="$calisma/d"
      rm -rf "$dizin" && cp -r "$asil" "$dizin"
      ad="$(cd "$dizin" && kurcala "$durum")"
      # The command names the file the user is about to install, under the name they saved it.
      if [ "$nasil" = cmd ]; then
        calistir="${komut//$hedef/\"$ad\"}"
        cp "$dogrula_exe" "$dizin/dogrula.exe"
        printf '@echo off\r\n%s\r\n' "$calistir" >"$dizin/k.cmd"
        (cd "$dizin" && rm -f k.out && LC_ALL="$yerel" WINEDEBUG=-all wine cmd /c k.cmd </dev/null >../k.out 2>&1)
        sonuc=$?
      else
        calistir="${komut//$hedef/\'$ad\'}"
        (cd "$dizin" && PATH="$calisma/bin:$PATH" LC_ALL="$yerel" bash -c "$calistir" </dev/null >../k.out 2>&1)
        sonuc=$?
      fi
      mv "$calisma/k.out" "$dizin/k.out"
      satirlar="$(basarili "$dizin/k.out")"
      if [ "$durum" = asil ]; then
        [ "$sonuc" -eq 0 ] || hata "$ne ($yerel): gercek surum: durum $sonuc:"$'\n'"$(cat "$dizin/k.out")"
        [ "$satirlar" = "$beklenen" ] ||
          hata "$ne ($yerel): gercek surumde README'nin basari satiri yok:"$'\n'"$(cat "$dizin/k.out")"
      else
        [ "$sonuc" -ne 0 ] || hata "$ne ($yerel): $durum: durum 0:"$'\n'"$(cat "$dizin/k.out")"
        [ -z "$satirlar" ] || hata "$ne ($yerel): $durum: basari satiri:"$'\n'"$satirlar"
      fi
    done
  done
}

# The commands as the READMEs write them, with the throwaway key in place of the published one
# and the version filled in.
yerlestir() { sed "s|$yayimlanan|$deneme|g; s|@SURUM_ANAHTARI@|$deneme|g; s/VERSION/$surum/g; s/@SURUM@/$surum/g"; }
md_blogu() { # the fenced block of README.md that holds TEXT
  awk -v k="$1" '/^```/ { if (ic) { if (index(b, k)) { printf "%s", b; exit } ic = 0; b = "" } else ic = 1; next }
    ic { b = b $0 "\n" }' "$kok/README.md" | yerlestir
}
txt_blogu() { # the run of indented lines of FILE that holds TEXT, unindented
  tr -d '\r' <"$1" | awk -v k="$2" '/^  / { b = b substr($0, 3) "\n"; next } { if (index(b, k)) { printf "%s", b; exit } b = "" }' | yerlestir
}
komutlar=(
  "README.md dogrula|bash|$(md_blogu "dogrula -acik $yayimlanan -ozetler")"
  "README.md dogrula.exe|cmd|$(md_blogu "dogrula.exe -acik $yayimlanan -ozetler")"
  "README.md OpenSSL|bash|$(md_blogu 'openssl pkeyutl')"
  "README-linux.txt dogrula|bash|$(txt_blogu "$kok/paket/README-linux.txt" 'dogrula -acik @SURUM_ANAHTARI@ -ozetler')"
  "README.txt dogrula.exe|cmd|$(txt_blogu "$kok/paket/README-windows.txt" 'dogrula.exe -acik @SURUM_ANAHTARI@ -ozetler')"
  "README.txt Git Bash|bash|$(txt_blogu "$kok/paket/README-windows.txt" 'openssl pkeyutl')"
)
for satir in "${komutlar[@]}"; do
  ne="${satir%%|*}" kalan="${satir#*|}"
  nasil="${kalan%%|*}" komut="${kalan#*|}"
  [ -n "$komut" ] || { hata "$ne: komut bulunamadi"; continue; }
  if [ "$nasil" = cmd ] && [ -z "$dogrula_exe" ]; then
    echo "indirme_test: $ne atlandi: dogrula.exe verilmedi" >&2
    continue
  fi
  [ "$nasil" = cmd ] || [ -z "$dogrula_exe" ] || continue
  dene "$ne" "$nasil" "$komut"
done

if [ "$hatalar" -ne 0 ]; then
  echo "indirme_test: $hatalar hata" >&2
  exit 1
fi
echo "indirme_test: tamam"
