#!/usr/bin/env bash
# Checks how betikler/surum.sh holds the release key, on throwaway keys, in fresh clones of HEAD:
# - a key that is not the published one, or not a key at all, given as a value or as a file, ends
#   the run with one line before anything is compiled (no compiler or cmake started), and leaves
#   dist/ as it was;
# - a whole release build with the key given as a value, traced with bash -x, then one with the key
#   given as a file whose signing fails: every process's environment block and command line are
#   read from /proc until the build ends, and none holds the key; neither the trace nor any output
#   shows it; the first signs dist/ (checked with the throwaway public key), the second leaves no
#   dist/ at all.
# Two release builds: several minutes on two cores. With IMZALA_SURUM_KLONU naming a folder, the
# first of them is made there and kept, a release of HEAD in a fresh clone that
# betikler/yeniden_uret.sh can compare with the first build (betikler/test.sh does).
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
export LC_ALL=C
. "$kok/betikler/kaynak.sh"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
hatalar=0
hata() {
  echo "surum_anahtari_test: HATA: $*" >&2
  hatalar=$((hatalar + 1))
}

# A throwaway key pair, made with OpenSSL: the seed file's text and the public key as imzala
# prints them.
der_basi='\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20'
anahtar_yap() { # KEY_FILE PUBLIC_FILE
  openssl genpkey -algorithm ed25519 -outform DER | tail -c 32 | base64 >"$1"
  { printf "$der_basi"; base64 -d <"$1"; } | openssl pkey -inform DER -pubout -outform DER |
    tail -c 32 | base64 >"$2"
}
anahtar_yap "$calisma/deneme.key" "$calisma/deneme.pub"
anahtar_yap "$calisma/baska.key" "$calisma/baska.pub"
# The seed of the throwaway key with another key's public half: it passes the check before the
# build (which derives the public key from the seed) and fails the signing step's.
printf '%s' "$({ base64 -d <"$calisma/deneme.key"; base64 -d <"$calisma/baska.pub"; } | base64 -w0)" \
  >"$calisma/yarim.key"
# What no process may hold: the key text of either form (grep -f: no empty line, which matches all).
{ tr -d '[:space:]' <"$calisma/deneme.key"; echo; tr -d '[:space:]' <"$calisma/yarim.key"; echo; } >"$calisma/desen"

klon() { # DIR: a clone of HEAD, with dist/ holding one file of a release before
  rm -rf "$1"
  kaynak_klonu "$kok" "$1"
  mkdir "$1/dist"
  echo onceki >"$1/dist/SHA256SUMS"
}

# Wrong keys: the published key is paket/surum-anahtari.pub, and no throwaway key is it.
klon "$calisma/yanlis"
yanlis_dene() { # what, environment
  local durum=0
  # Exported, not given to env: a command line holding the key would be the test's own leak.
  (cd "$calisma/yanlis" && unset IMZALA_SURUM_ANAHTARI IMZALA_SURUM_ANAHTARI_DOSYASI IMZALA_SURUM_DENEME_ACIK &&
    export "${@:2}" && exec strace -f -qq -e trace=execve -o "$calisma/yanlis.iz" \
    bash betikler/surum.sh >"$calisma/yanlis.out" 2>"$calisma/yanlis.err") || durum=$?
  [ "$durum" -eq 1 ] || hata "$1: durum $durum"
  # The line naming a throwaway public key is the release check's own, said before anything else.
  [ "$(grep -vc '^surum: IMZALA_SURUM_DENEME_ACIK verildi' "$calisma/yanlis.err")" -eq 1 ] || hata "$1: bir satir degil:"$'\n'"$(cat "$calisma/yanlis.err")"
  grep -q 'hicbir sey derlenmedi$' "$calisma/yanlis.err" || hata "$1: $(cat "$calisma/yanlis.err")"
  if grep -E 'execve\("[^"]*/(cmake|cc1plus|g\+\+[^"]*|cpack|ld)"' "$calisma/yanlis.iz"; then
    hata "$1: derleme basladi"
  fi
  [ "$(cat "$calisma/yanlis/dist/SHA256SUMS")" = onceki ] && [ "$(ls "$calisma/yanlis/dist")" = SHA256SUMS ] ||
    hata "$1: dist/ degisti"
  [ ! -e "$calisma/yanlis/build-surum" ] || hata "$1: build-surum/ yapildi"
  if grep -F -f "$calisma/desen" "$calisma/yanlis.out" "$calisma/yanlis.err" "$calisma/yanlis.iz"; then
    hata "$1: anahtar ciktida ya da bir komut satirinda"
  fi
}
yanlis_dene "yanlis anahtar degerle" IMZALA_SURUM_ANAHTARI="$(cat "$calisma/deneme.key")"
yanlis_dene "yanlis anahtar dosyayla" IMZALA_SURUM_ANAHTARI_DOSYASI="$calisma/deneme.key"
yanlis_dene "anahtar olmayan deger" IMZALA_SURUM_ANAHTARI="bu bir anahtar degil"
yanlis_dene "deneme anahtarina baska anahtar" IMZALA_SURUM_ANAHTARI="$(cat "$calisma/baska.key")" \
  IMZALA_SURUM_DENEME_ACIK="$calisma/deneme.pub"

# Every process's environment block and command line, read until the build ends. A hit in the
# build's first process is allowed only when, just before the blocks were read, it had started
# nothing and not yet started itself again (its environment then names the second step): that
# block is the one its caller gave it. Judged after the read, a process that moved on in between
# (as on a loaded machine) would look like a leak; one that still held the key after starting
# itself again is caught by the next reading.
ilk_adimda() { # PID
  [ -z "$(cat /proc/"$1"/task/*/children 2>/dev/null)" ] &&
    ! tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qx IMZALA_SURUM_ASAMA=temiz
}
ornekle() { # PID OUT
  local pid="$1" dosya ilk
  while kill -0 "$pid" 2>/dev/null; do
    ilk=0
    if ilk_adimda "$pid"; then ilk=1; fi
    for dosya in $(grep -l -F -f "$calisma/desen" /proc/[0-9]*/environ /proc/[0-9]*/cmdline 2>/dev/null); do
      if [ "$dosya" = "/proc/$pid/environ" ] && [ "$ilk" -eq 1 ]; then
        continue
      fi
      printf '%s: %s\n' "$dosya" "$(tr '\0' ' ' <"${dosya%/*}/cmdline" 2>/dev/null | cut -c1-200)" >>"$2"
    done
  done
}
tam_dene() { # what, dir, bash options, environment...
  local dizin="$2" durum=0 pid
  klon "$dizin"
  : >"$calisma/ornek.$1"
  (cd "$dizin" && unset IMZALA_SURUM_ANAHTARI IMZALA_SURUM_ANAHTARI_DOSYASI &&
    export "${@:4}" IMZALA_SURUM_DENEME_ACIK="$calisma/deneme.pub" &&
    exec bash $3 betikler/surum.sh >"$calisma/cikti.$1" 2>"$calisma/hata.$1") &
  pid=$!
  ornekle "$pid" "$calisma/ornek.$1"
  wait "$pid" || durum=$?
  if [ -s "$calisma/ornek.$1" ]; then
    hata "$1: anahtar bir surecin ortaminda ya da komut satirinda:"$'\n'"$(sort -u "$calisma/ornek.$1")"
  fi
  if grep -F -f "$calisma/desen" "$calisma/cikti.$1" "$calisma/hata.$1" >/dev/null; then
    hata "$1: anahtar ciktida ya da izde"
  fi
  return "$durum"
}
deger_dizini="${IMZALA_SURUM_KLONU:-$calisma/deger}"
if tam_dene deger "$deger_dizini" -x IMZALA_SURUM_ANAHTARI="$(cat "$calisma/deneme.key")"; then
  grep -q '^+ ' "$calisma/hata.deger" || hata "deger: bash -x izi yok"
  (cd "$deger_dizini/dist" && "$deger_dizini/build-surum/linux/araclar/dogrula/dogrula" -acik "$(cat "$calisma/deneme.pub")" \
    -eklenti imzala-surum -imza SHA256SUMS.imza.json -aciklama SHA256SUMS) || hata "deger: imza dogrulanmadi"
else
  hata "deger: surum.sh durum $?:"$'\n'"$(tail -n 5 "$calisma/hata.deger")"
fi
if tam_dene dosya "$calisma/dosya" "" IMZALA_SURUM_ANAHTARI_DOSYASI="$calisma/yarim.key"; then
  hata "dosya: imzalama basarisizken durum 0"
fi
grep -q 'anahtar gecersiz: acik anahtar tohumla uyusmuyor' "$calisma/hata.dosya" ||
  hata "dosya: imzalama beklenen yerde durmadi:"$'\n'"$(tail -n 5 "$calisma/hata.dosya")"
[ -e "$calisma/dosya/build-surum/dist/imzala-"*"-source.tar.gz" ] || hata "dosya: surum derlenmedi"
[ ! -e "$calisma/dosya/dist" ] || hata "dosya: imzalanamayan surum dist/ icinde: $(ls "$calisma/dosya/dist")"

if [ "$hatalar" -ne 0 ]; then
  echo "surum_anahtari_test: $hatalar hata" >&2
  exit 1
fi
echo "surum_anahtari_test: tamam"
