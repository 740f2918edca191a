#!/usr/bin/env bash
# Installs the Debian package with dpkg as a slim container image has it, with
# path-exclude=/usr/share/doc/* in /etc/dpkg/dpkg.cfg.d/, and checks that the CI recipe is still
# there for a CI job: imzala-ci found on PATH, naming every missing setting, and signing with the
# package's tools. The package goes into a scratch root with its own dpkg database, which holds the
# host's entries for the packages it depends on, so that dpkg checks its Depends as apt would
# have it installed. dpkg reads its configuration from /etc/dpkg whatever --root says: a private
# mount namespace puts a copy with the exclude there; where none can be made (no CAP_SYS_ADMIN),
# the same line goes to dpkg as the option it stands for.
#   deb_kurulum_test.sh DEB      (as root, as dpkg installs)
set -euo pipefail
[ $# -eq 1 ] || { echo "kullanim: $0 DEB" >&2; exit 2; }
deb="$(readlink -f "$1")"
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
hatalar=0
hata() { echo "deb_kurulum_test: HATA: $*" >&2; hatalar=$((hatalar + 1)); }

kok="$calisma/kok"
vt="$kok/var/lib/dpkg"
mkdir -p "$vt/info" "$vt/updates" "$calisma/dpkg"
touch "$vt/available"
for paket in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ :].*//'); do
  dpkg-query -s "$paket" >>"$vt/status"
  echo >>"$vt/status"
  touch "$vt/info/$(dpkg-query -W -f='${binary:Package}' "$paket").list"
done
cp -a /etc/dpkg/. "$calisma/dpkg/"
mkdir -p "$calisma/dpkg/dpkg.cfg.d"
echo 'path-exclude=/usr/share/doc/*' >"$calisma/dpkg/dpkg.cfg.d/docker-slim"
kur=(dpkg --root="$kok" --install "$deb")
if ! unshare -m sh -c 'mount --bind "$1" /etc/dpkg && shift && exec "$@"' sh "$calisma/dpkg" \
    "${kur[@]}" >"$calisma/dpkg.txt" 2>&1; then
  if grep -q '^unshare:\|^mount:' "$calisma/dpkg.txt"; then
    echo "deb_kurulum_test: ad alani kurulamadi: path-exclude dpkg'ya secenek olarak veriliyor" >&2
    "${kur[@]:0:1}" --path-exclude='/usr/share/doc/*' "${kur[@]:1}" >"$calisma/dpkg.txt" 2>&1 ||
      hata "dpkg --install: $(cat "$calisma/dpkg.txt")"
  else
    hata "dpkg --install: $(cat "$calisma/dpkg.txt")"
  fi
fi
# The image is what the test claims: the documentation was left out.
[ ! -e "$kok/usr/share/doc/imzala/examples" ] || hata "path-exclude islemedi: $(find "$kok/usr/share/doc")"
[ -x "$kok/usr/bin/imzala-ci" ] || hata "/usr/bin/imzala-ci kurulmadi: $(find "$kok/usr/bin")"

cd "$calisma"
export PATH="$kok/usr/bin:/usr/bin:/bin"
[ "$(command -v imzala-ci)" = "$kok/usr/bin/imzala-ci" ] || hata "imzala-ci PATH'te bulunmuyor"
# No setting at all: each one named.
env -i PATH="$PATH" imzala-ci >bos.txt 2>&1 && hata "ayarsiz imzala-ci: durum 0"
for ayar in IMZALA_ANAHTAR IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI; do
  grep -qx "hata: $ayar bos: CI ayarlarinda verilmeli" bos.txt || hata "ayarsiz imzala-ci $ayar demiyor: $(cat bos.txt)"
done
# Every setting: signed with the package's tools, and checked.
printf 'MZ ornek eklenti\n' >eklenti.exe
export IMZALA_ACIK="11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=" EKLENTI=ornek SURUM=1.2.0 \
  DOSYA=eklenti.exe CIKTI=manifest.json
IMZALA_ANAHTAR="nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=" imzala-ci >ci.txt 2>&1 ||
  hata "imzala-ci: durum $?: $(cat ci.txt)"
grep -qx 'manifest dogru: eklenti "ornek", surum "1.2.0", acilis hayir' ci.txt ||
  hata "imzala-ci denetlemedi: $(cat ci.txt)"

if [ "$hatalar" -ne 0 ]; then
  echo "deb_kurulum_test: $hatalar hata" >&2
  exit 1
fi
echo "deb_kurulum_test: tamam"
