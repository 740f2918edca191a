#!/usr/bin/env bash
# The Windows build's key locations under wine, with real components where wine can run them:
# - the agent: OpenSSH's ssh-agent (Linux), socat from a loopback TCP port to its socket, and a
#   relay the test compiles with mingw-w64 (testler/windows/ajan_koprusu.c) from a named pipe to
#   that port, since wine has no AF_UNIX sockets. imzala.exe and dogrula.exe reach the agent
#   through the pipe SSH_AUTH_SOCK names and sign the bytes the Linux tool signs through the same
#   agent; with no pipe there, one line and nothing written. imzala-ci.cmd with
#   IMZALA_ANAHTAR_YERI=ssh-agent: signs the same bytes and refuses another host key.
# - PKCS#11: the ways a module cannot be loaded: no module-path, a DLL that is not there, a DLL
#   without C_GetFunctionList. Each is one line, status 1, nothing written. Signing with a module
#   is windows.SahteBelirtec.*, against the test module's DLL.
#   windows_ajan_test.sh IMZALA_EXE DOGRULA_EXE LINUX_IMZALA
set -uo pipefail
[ $# -eq 3 ] || { echo "kullanim: $0 IMZALA_EXE DOGRULA_EXE LINUX_IMZALA" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
imzala_exe="$(readlink -f "$1")" dogrula_exe="$(readlink -f "$2")" imzala="$(readlink -f "$3")"
calisma="$(mktemp -d)"
surecler=()
temizle() {
  for p in "${surecler[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$calisma"
}
trap temizle EXIT
cd "$calisma"
hatalar=0
hata() { echo "windows_ajan_test: HATA: $*" >&2; hatalar=$((hatalar + 1)); }

x86_64-w64-mingw32-gcc-posix -municode -O2 -o kopru.exe "$kok/testler/windows/ajan_koprusu.c" \
  -lws2_32 || exit 1
ssh-agent -D -a "$calisma/ajan.sock" >/dev/null 2>&1 &
surecler+=($!)
for _ in $(seq 100); do [ -S ajan.sock ] && break; sleep 0.05; done
ssh-keygen -q -t ed25519 -N "" -f id_ed25519 || exit 1
SSH_AUTH_SOCK="$calisma/ajan.sock" ssh-add -q id_ed25519 2>/dev/null || exit 1
# A free port: the kernel's choice for a socket bound to port 0.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "UNIX-CONNECT:$calisma/ajan.sock" &
surecler+=($!)
boru='\\.\pipe\imzala-ajan-test'
wine kopru.exe "$boru" "$port" >kopru.txt 2>/dev/null &
surecler+=($!)
for _ in $(seq 600); do grep -q hazir kopru.txt 2>/dev/null && break; sleep 0.05; done
grep -q hazir kopru.txt || { echo "windows_ajan_test: kopru baslamadi" >&2; exit 1; }

printf 'MZ ornek eklenti\n' >eklenti.exe
printf '{"baslik": "Ornek"}\n' >aciklama.json
SSH_AUTH_SOCK="$calisma/ajan.sock" "$imzala" -key ssh-agent: -eklenti ornek -dosya eklenti.exe \
  -cikti linux.json >/dev/null || hata "Linux imzala ajanla imzalamadi"
SSH_AUTH_SOCK="$calisma/ajan.sock" "$imzala" -key ssh-agent: -eklenti ornek -aciklama aciklama.json \
  -cikti linux.imza.json >/dev/null || hata "Linux imzala ajanla aciklamayi imzalamadi"
acik="$(ssh-keygen -y -f id_ed25519 | awk '{print $2}' | base64 -d | tail -c 32 | base64)"

export SSH_AUTH_SOCK="$boru"
wine "$imzala_exe" -key ssh-agent: -eklenti ornek -dosya eklenti.exe -cikti windows.json >cikti.txt 2>&1 ||
  hata "imzala.exe ajanla: $(cat cikti.txt)"
cmp -s linux.json windows.json || hata "imzala.exe'nin ajanla manifesti Linux'unkinden farkli"
wine "$imzala_exe" -key "ssh-agent:$acik" -eklenti ornek -aciklama aciklama.json \
  -cikti windows.imza.json >cikti.txt 2>&1 || hata "imzala.exe ajanla aciklama: $(cat cikti.txt)"
cmp -s linux.imza.json windows.imza.json || hata "imzala.exe'nin ajanla aciklama imzasi farkli"
[ "$(wine "$dogrula_exe" -key ssh-agent: 2>&1 | tr -d '\r')" = "$acik" ] ||
  hata "dogrula.exe -key ssh-agent: acik anahtari yazmadi"

# The cmd recipe with IMZALA_ANAHTAR_YERI, the tools beside it as in the zip: the same bytes, also
# with another Ed25519 key in the agent, picked by IMZALA_ACIK; and another host key refused
# before anything is signed.
ssh-keygen -q -t ed25519 -N "" -C ikinci -f id_ikinci || exit 1
SSH_AUTH_SOCK="$calisma/ajan.sock" ssh-add -q id_ikinci 2>/dev/null || exit 1
cp "$kok/ornekler/imzala-ci.cmd" "$imzala_exe" "$dogrula_exe" .
ci() {
  rm -f ci.json ci.imza.json
  IMZALA_ANAHTAR_YERI=ssh-agent: EKLENTI=ornek SURUM=1.0.0 DOSYA=eklenti.exe CIKTI=ci.json \
    ACIKLAMA=aciklama.json ACIKLAMA_IMZA=ci.imza.json wine cmd /c imzala-ci.cmd >ci.txt 2>&1
}
IMZALA_ACIK="$acik" ci || hata "imzala-ci.cmd ajanla: $(cat ci.txt)"
cmp -s linux.json ci.json || hata "imzala-ci.cmd'nin ajanla manifesti Linux'unkinden farkli"
cmp -s linux.imza.json ci.imza.json || hata "imzala-ci.cmd'nin ajanla aciklama imzasi farkli"
IMZALA_ACIK="PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=" ci && hata "imzala-ci.cmd baska acik anahtarla: durum 0"
grep -q "hata: IMZALA_ANAHTAR_YERI, IMZALA_ACIK acik anahtarinin anahtari degil ya da ulasilamadi" ci.txt ||
  hata "imzala-ci.cmd baska acik anahtari soylemedi: $(cat ci.txt)"
[ ! -e ci.json ] || hata "imzala-ci.cmd baska acik anahtarla yine de imzaladi"

# The key file's key into the agent from dogrula.exe through a pipe, as the README shows for
# Windows' OpenSSH: the agent then signs the bytes the key file signs.
w_acik="$("$imzala" -uret w.key)"
"$imzala" -key w.key -eklenti ornek -dosya eklenti.exe -cikti w-dosya.json >/dev/null
wine "$dogrula_exe" -key w.key -openssh 2>openssh.txt | SSH_AUTH_SOCK="$calisma/ajan.sock" ssh-add - \
  >/dev/null 2>&1 || hata "dogrula.exe -openssh | ssh-add -: $(cat openssh.txt)"
wine "$imzala_exe" -key "ssh-agent:$w_acik" -eklenti ornek -dosya eklenti.exe -cikti w-ajan.json \
  >cikti.txt 2>&1 || hata "imzala.exe dogrula.exe'nin verdigi anahtarla: $(cat cikti.txt)"
cmp -s w-dosya.json w-ajan.json || hata "dogrula.exe -openssh'in anahtariyla manifest farkli"

# One line, status 1, nothing written: each case with the command and its line, or the line's start
# where the system's own reason follows (wine's texts are not Windows').
reddedilir() {
  local beklenen="$1"
  shift
  rm -f yok.json
  wine "$imzala_exe" "$@" -eklenti ornek -dosya eklenti.exe -cikti yok.json >cikti.txt 2>&1
  local durum=$?
  [ $durum -eq 1 ] || hata "$*: durum $durum"
  local satir
  satir="$(tr -d '\r' <cikti.txt)"
  case $beklenen in
    *'*') [[ $satir == "${beklenen%\*}"* && $satir != *$'\n'* ]] || hata "$*: $satir" ;;
    *) [ "$satir" = "$beklenen" ] || hata "$*: $satir" ;;
  esac
  [ ! -e yok.json ] || hata "$*: yine de yazildi"
}
SSH_AUTH_SOCK='\\.\pipe\imzala-yok' reddedilir \
  "hata: ssh-agent: open \\\\.\\pipe\\imzala-yok: *" -key ssh-agent:
reddedilir "hata: pkcs11: Windows'ta adreste module-path= (PKCS#11 DLL'inin yolu) gerekli" \
  -key "pkcs11:object=eklenti"
reddedilir "hata: pkcs11: modul yuklenemedi: C:/yok/modul.dll: *" \
  -key "pkcs11:object=eklenti?module-path=C:/yok/modul.dll"
# A relative path is made full from the current folder, never looked for along the DLL search
# order: kernel32.dll, which that order finds, is not loaded from a folder that has none, and the
# line names the full path it looked at.
reddedilir "hata: pkcs11: modul yuklenemedi: kernel32.dll (*" \
  -key "pkcs11:object=eklenti?module-path=kernel32.dll"
[[ "$(tr -d '\r' <cikti.txt)" == "hata: pkcs11: modul yuklenemedi: kernel32.dll ("?":\\"*"\\kernel32.dll): "* ]] ||
  hata "goreli module-path tam yola cevrilmedi: $(cat cikti.txt)"
reddedilir "hata: pkcs11: modulde C_GetFunctionList yok: C:/windows/system32/kernel32.dll" \
  -key "pkcs11:object=eklenti?module-path=C:/windows/system32/kernel32.dll"
reddedilir "hata: pkcs11: module-name=softhsm2 yalniz Linux'ta (p11-kit) bulunur; Windows'ta module-path= DLL'i adlandirir" \
  -key "pkcs11:object=eklenti?module-name=softhsm2"

# An agent that closes its end after listing its keys, before the signature or in the middle of
# it, fails the run at once; one that goes silent with the pipe open is cut off at 15 s. A
# stand-in agent on a second port answers as the file kip says, through a second relay.
cat >sahte_ajan.py <<'PY'
import base64, socket, struct, sys, time
acik = base64.b64decode(sys.argv[2])
def dizi(b):
    return struct.pack(">I", len(b)) + b
liste = dizi(b"\x0c" + struct.pack(">I", 1) + dizi(dizi(b"ssh-ed25519") + dizi(acik)) + dizi(b"sahte"))
dinleyen = socket.socket()
dinleyen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
dinleyen.bind(("127.0.0.1", int(sys.argv[1])))
dinleyen.listen(4)
def oku(b, n):
    veri = b""
    while len(veri) < n:
        parca = b.recv(n - len(veri))
        if not parca:
            return None
        veri += parca
    return veri
while True:
    b, _ = dinleyen.accept()
    kip = open("kip").read().strip()
    while True:
        uzunluk = oku(b, 4)
        govde = uzunluk and oku(b, struct.unpack(">I", uzunluk)[0])
        if not govde:
            break
        if govde[0] == 11:
            b.sendall(liste)
            if kip == "listeden-sonra":
                break
            continue
        if kip == "imzadan-once":
            break
        if kip == "imzanin-ortasinda":
            b.sendall(struct.pack(">I", 100) + b"\x0e" + b"x" * 10)
            time.sleep(0.5)
            break
        if kip == "sessiz":
            time.sleep(40)
            break
    b.close()
PY
sahte_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
python3 sahte_ajan.py "$sahte_port" "$acik" &
surecler+=($!)
sahte_boru='\\.\pipe\imzala-sahte-ajan'
wine kopru.exe "$sahte_boru" "$sahte_port" >sahte_kopru.txt 2>/dev/null &
surecler+=($!)
for _ in $(seq 600); do grep -q hazir sahte_kopru.txt 2>/dev/null && break; sleep 0.05; done
grep -q hazir sahte_kopru.txt || { echo "windows_ajan_test: ikinci kopru baslamadi" >&2; exit 1; }
ajan_kapanir() {
  local kip="$1" beklenen="$2" en_cok="$3"
  echo "$kip" >kip
  rm -f yok.json
  local bas=$SECONDS
  SSH_AUTH_SOCK="$sahte_boru" timeout 60 wine "$imzala_exe" -key ssh-agent: -eklenti ornek \
    -dosya eklenti.exe -cikti yok.json >cikti.txt 2>&1
  local durum=$? sure=$((SECONDS - bas))
  [ $durum -eq 1 ] || hata "ajan $kip: durum $durum (124: bekledi)"
  [ "$(tr -d '\r' <cikti.txt)" = "$beklenen" ] || hata "ajan $kip: $(cat cikti.txt)"
  [ $sure -le "$en_cok" ] || hata "ajan $kip: $sure saniye surdu"
  [ ! -e yok.json ] || hata "ajan $kip: yine de yazildi"
}
ajan_kapanir listeden-sonra "hata: ssh-agent baglantiyi cevap bitmeden kapatti" 10
ajan_kapanir imzadan-once "hata: ssh-agent baglantiyi cevap bitmeden kapatti" 10
ajan_kapanir imzanin-ortasinda "hata: ssh-agent baglantiyi cevap bitmeden kapatti" 10
ajan_kapanir sessiz "hata: ssh-agent 15 saniyede cevap vermedi" 30

if [ "$hatalar" -ne 0 ]; then
  echo "windows_ajan_test: $hatalar hata" >&2
  exit 1
fi
echo "windows_ajan_test: tamam"
