#!/usr/bin/env bash
# Checks the Debian package CPack made from a desktop build: it holds exactly
# what `cmake --install` puts under /usr, its desktop entry and metainfo
# validate and name the program where the package puts it, and its Depends
# name the runtime libraries the program is linked against (as
# dpkg-shlibdeps found them), each a package of this machine's Debian.
#   check_deb.sh BUILD_DIR
set -euo pipefail
build="$1"
id=org.vestrel.desktop

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
deb="$build/vestrel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no package at $deb"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null
dpkg-deb -x "$deb" "$work/packaged"
[ "$(files_under "$work/packaged")" = "$(files_under "$work/installed")" ] ||
  fail "the package holds $(files_under "$work/packaged" | tr '\n' ' '), the install $(files_under "$work/installed" | tr '\n' ' ')"

entry="$work/packaged/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the package's entry"
grep -qx "Exec=/usr/bin/vestrel" "$entry" || fail "the package's entry runs $(grep ^Exec= "$entry")"
appstreamcli validate --no-net --pedantic "$work/packaged/usr/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli refused the package's metainfo"

[ "$(dpkg-deb -f "$deb" Package)" = vestrel ] || fail "the package is not named vestrel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "the package's architecture is not $arch"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
names="$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u)"
for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libsqlite3-0 \
               libargon2-1 libssl3 libbrotli1 zlib1g libxxhash0; do
  grep -qxF "$library" <<<"$names" || fail "Depends does not name $library"
done
# Each package named is one this machine's Debian knows (the build's own
# libraries come from them).
for name in $names; do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
    fail "Depends names $name, which is no installed package"
done
# apt finds every one of them (what `apt install ./vestrel_*.deb` resolves).
apt-get install --simulate -qq "$(realpath "$deb")" >/dev/null || fail "apt cannot install $deb"
echo "package check passed: $deb"
