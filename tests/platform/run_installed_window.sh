#!/usr/bin/env bash
# The installed program's test: installs the build under a DESTDIR (prefix
# /usr, as the Debian package has it, and the prefix the build is configured
# with), as another account than the build's when run as root, and under a
# prefix of its own, holds each to the list of files an install makes and to
# the program its desktop entry's Exec names, validates the desktop entry and
# the metainfo, and starts the program from the last one by its desktop
# entry's Exec (the bare name, found on the PATH), from a folder outside the
# source and build trees and with a fresh home, twice: the first start sets
# the books up and opens every screen, the second opens those books again
# (installed_driver.cpp, preloaded into the real program, drives the page and
# checks the window's WM_CLASS). Runs under a virtual display.
#   run_installed_window.sh CMAKE BUILD_DIR DRIVER_LIBRARY ARTIFACT_DIR
set -euo pipefail
cmake="$1"
build="$2"
driver="$3"
artifacts="$4"
id=org.vestrel.desktop
root="$build/installed-test"
rm -rf "$root"
mkdir -p "$root" "$artifacts"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Every file an install makes, relative to the prefix.
expected="bin/vestrel
share/applications/$id.desktop
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/128x128@2/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/512x512/apps/$id.png
share/metainfo/$id.metainfo.xml"

files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

# A PNG's width and height, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

check_install() {
  local prefix="$1" exec_path="$2"
  [ "$(files_under "$prefix")" = "$(LC_ALL=C sort <<<"$expected")" ] ||
    fail "the install under $prefix holds: $(files_under "$prefix" | tr '\n' ' ')"
  local entry="$prefix/share/applications/$id.desktop"
  desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli refused the metainfo"
  grep -qx "Exec=$exec_path" "$entry" || fail "the entry's Exec is not $exec_path: $(grep ^Exec= "$entry")"
  grep -qx "Icon=$id" "$entry" || fail "the entry's Icon is not $id"
  grep -qx "Categories=Office;Finance;" "$entry" || fail "the entry's Categories are not Office;Finance;"
  for size in 32x32 128x128 256x256 512x512; do
    [ "$(png_size "$prefix/share/icons/hicolor/$size/apps/$id.png")" = "$size" ] || fail "the $size icon is not $size"
  done
  [ "$(png_size "$prefix/share/icons/hicolor/128x128@2/apps/$id.png")" = "256x256" ] ||
    fail "the 128x128@2 icon is not 256x256"
  [ -x "$prefix/bin/vestrel" ] || fail "the program is not executable"
}

away="$(mktemp -d /tmp/vestrel-installed.XXXXXX)"
trap 'rm -rf "$away"' EXIT

# The packager's way: DESTDIR, with the entry naming the final path.
DESTDIR="$root/staged" "$cmake" --install "$build" --prefix /usr >/dev/null
check_install "$root/staged/usr" /usr/bin/vestrel
[ "$(cd "$root/staged" && ls)" = usr ] || fail "the DESTDIR install put something outside usr/"

# The prefix the build is configured with, whose program the entry names.
configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
DESTDIR="$root/configured" "$cmake" --install "$build" >/dev/null
check_install "$root/configured$configured" "$configured/bin/vestrel"

# An install by another account than the build's, into a DESTDIR that
# account owns: the install only copies, it writes nothing into the build
# folder, and it ends as a success.
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$build")" -ne "$(id -u nobody)" ]; then
  chmod 711 "$away" && mkdir -p "$away/other-account" && chown nobody "$away/other-account"
  runuser -u nobody -- env DESTDIR="$away/other-account/staged" "$cmake" --install "$build" --prefix /usr >/dev/null ||
    fail "an install by the account nobody failed"
  check_install "$away/other-account/staged/usr" /usr/bin/vestrel
  [ -z "$(find "$build" -user nobody -print -quit)" ] || fail "the install by nobody wrote into the build folder"
else
  echo "not run as root: the install by another account is left out"
fi

# A prefix of its own: the entry names the program by its name, which the
# PATH finds there.
prefix="$root/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
check_install "$prefix" vestrel
wm_class="$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$id.desktop")"
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"
program="$(sed -n 's/^Exec=//p' "$prefix/share/applications/$id.desktop")"
path="$prefix/bin:$PATH"
[ "$(PATH="$path" command -v "$program")" = "$prefix/bin/vestrel" ] || fail "the entry's $program is not the installed one"

# Started as the menu starts it: from a folder that is neither the source nor
# the build tree, with a home of its own and nothing of the test runner's
# environment but the display.
home="$away/home"
mkdir -p "$home" "$away/runtime" && chmod 700 "$away/runtime"
start() {
  local step="$1" folder="$away/$1"
  mkdir -p "$folder"
  (cd "$folder" && env -i PATH="$path" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$home" \
     XDG_RUNTIME_DIR="$away/runtime" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
     LD_PRELOAD="$driver" VESTREL_DRIVER_STEP="$step" VESTREL_DRIVER_WM_CLASS="$wm_class" \
     VESTREL_DRIVER_PICTURE="$artifacts/installed-$step.png" "$program") >"$root/$step.out" 2>&1 &&
    status=0 || status=$?
  cat "$root/$step.out"
  [ "$status" -eq 0 ] || fail "the installed program's $step start ended with status $status"
  grep -qx "driver passed" "$root/$step.out" || fail "the installed program's $step start: see above"
  [ -z "$(ls -A "$folder")" ] || fail "the $step start wrote into its working folder: $(ls -A "$folder")"
}
start first
# The books live where the desktop's conventions put them, under the home.
[ -f "$home/.local/share/$id/quenlow.sqlite3" ] || fail "no books under $home/.local/share/$id"
start again
echo "installed window test passed"
