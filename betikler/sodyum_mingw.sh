#!/usr/bin/env bash
# Builds the static libsodium of the Windows build, once per version, into a cache outside the
# work tree (/var/cache/imzala/libsodium-mingw, or IMZALA_SODYUM_MINGW). Debian has no mingw-w64
# libsodium package, so it is built from Debian's source package of the same version as the
# machine's libsodium-dev: both builds then sign with the same code, Debian's patches included.
# apt-get source checks the files against the archive's signed index, as it does for packages.
# A cache whose stamp names another version, or that lacks a file, is built again. The library
# comes out byte for byte the same wherever it is built (see GELISTIRME.md, "Rebuilding a
# release").
set -euo pipefail
export LC_ALL=C
hedef="${IMZALA_SODYUM_MINGW:-/var/cache/imzala/libsodium-mingw}"
read -r kaynak surum <<<"$(dpkg-query -W -f='${source:Package} ${source:Version}' libsodium-dev)"

tamam() {
  [ "$(cat "$hedef/surum" 2>/dev/null)" = "$kaynak $surum" ] && [ -f "$hedef/lib/libsodium.a" ] &&
    [ -f "$hedef/include/sodium.h" ] && [ -f "$hedef/include/sodium/version.h" ]
}
tamam && exit 0

echo "libsodium $surum mingw-w64 icin derleniyor: $hedef" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo mkdir -p "$(dirname "$hedef")"
$sudo rm -rf "$hedef" "$hedef.insa"
$sudo mkdir -p "$hedef" "$hedef.insa"
[ -z "$sudo" ] || $sudo chown "$(id -u):$(id -g)" "$hedef" "$hedef.insa"
insa="$hedef.insa"

# The machine's own archives, as deb-src entries in a private apt configuration: the system's
# sources and lists stay as they are.
apt_dizini="$insa/apt"
mkdir -p "$apt_dizini/kaynaklar" "$apt_dizini/lists/partial" "$apt_dizini/cache/archives/partial"
for dosya in /etc/apt/sources.list.d/*.sources; do
  [ -f "$dosya" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$dosya" >"$apt_dizini/kaynaklar/$(basename "$dosya")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dizini/kaynaklar/sistem.list"
fi
apt_ayar=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dizini/kaynaklar"
  -o "Dir::State::Lists=$apt_dizini/lists" -o "Dir::Cache=$apt_dizini/cache"
  -o APT::Sandbox::User=root)
apt-get "${apt_ayar[@]}" update -qq
(cd "$insa" && apt-get "${apt_ayar[@]}" source -qq --download-only "$kaynak=$surum" >&2)

# Unpacked with Debian's patches, at a path that does not depend on where the cache is: the
# objects name their sources, and the build path is mapped away.
ust_surum="${surum%-*}"
ust_surum="${ust_surum#*:}"
kod="$insa/$kaynak-$ust_surum"
dpkg-source -x "$insa/${kaynak}_${surum#*:}.dsc" "$kod" >&2
cd "$kod"
# autogen.sh fetches config.guess and config.sub when it can; the ones in the tree serve, and a
# build does not depend on the network or on what it would have fetched.
sed -i 's/^\(\s*\)\(curl\|wget\)\b/\1false \2/' autogen.sh
./autogen.sh >&2
./configure --host=x86_64-w64-mingw32 --disable-shared --enable-static \
  --prefix="$hedef" --disable-dependency-tracking \
  CC=x86_64-w64-mingw32-gcc-posix CFLAGS="-O2 -ffile-prefix-map=$kod=$kaynak-$ust_surum" \
  AR=x86_64-w64-mingw32-ar AR_FLAGS=crD RANLIB="x86_64-w64-mingw32-ranlib -D" >&2
make -j2 >&2
make install >&2
echo "$kaynak $surum" >"$hedef/surum"
cd /
rm -rf "$insa"
tamam
