#!/usr/bin/env bash
# Builds the Debian package from a finished build, installs it, checks that
# the installed programs, manual pages, desktop entry, icon and library work
# from where Debian puts them, then removes the package and checks that
# nothing of it is left.
#
#   scripts/package-check.sh [BUILD_DIR]     (default: build)
#
# Needs root (or sudo), apt-get, cpack, dpkg-shlibdeps (dpkg-dev) and
# desktop-file-validate (desktop-file-utils); man-db, pkg-config and a C
# compiler are used when present.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

fail() { echo "package-check: FAIL: $*" >&2; exit 1; }
pass() { echo "package-check: ok: $*"; }

if dpkg-query -W -f='${Status}' brelo 2>/dev/null | grep -q 'install ok installed'; then
  fail "brelo is already installed on this machine; remove it first (apt-get remove brelo)"
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    "${sudo[@]}" apt-get remove -y -qq brelo >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build the package ------------------------------------------------------
rm -f "$build"/brelo_*.deb
(cd "$build" && cpack -G DEB) || fail "cpack -G DEB failed in $build"
debs=("$build"/brelo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one brelo_*.deb in $build"
deb=${debs[0]}
pass "built $(basename "$deb")"

# Whole listings first: grep -q stops reading early, and under pipefail the
# writer's broken pipe would count as a failed test.
depends=$(dpkg-deb --field "$deb" Depends)
contents=$(dpkg-deb --contents "$deb")
grep -q 'libc6' <<<"$depends" ||
  fail "the package declares no shared-library dependencies (dpkg-shlibdeps did not run?)"
if grep -q '\./usr/bin/brelo$' <<<"$contents"; then
  grep -q 'libqt6widgets6' <<<"$depends" ||
    fail "the package holds brelo but does not depend on libqt6widgets6"
fi
if grep -q '/usr/local/' <<<"$contents"; then
  fail "the package puts files under /usr/local"
fi

# --- install ------------------------------------------------------------------
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb failed"
installed=1
# Files and symbolic links, and the folders that only this package uses.
dpkg-query -L brelo | while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
  if [ -d "$path" ] && [ "$(basename "$path")" = brelo ]; then echo "$path"; fi
done >"$work/files"
pass "installed ($(wc -l <"$work/files") files and folders to look for after removal)"

# --- the tools, from PATH -------------------------------------------------------
for tool in txbeam rxbeam; do
  [ "$(command -v "$tool")" = "/usr/bin/$tool" ] || fail "$tool is not /usr/bin/$tool on PATH"
  status=0
  out=$(cd "$work" && "$tool" 2>&1) || status=$?
  [ "$status" -eq 255 ] || fail "$tool without an argument ended with status $status, expected 255"
  [ -z "$out" ] || fail "$tool without an argument printed: $out"
done
pass "txbeam and rxbeam without an argument end with status 255 and print nothing"

# A real playback on the simulated device, through the installed program.
mkdir -p "$work/dev"
printf '\x80\x00\x01' >"$work/signal.blc"
out=$(BRELO_PORT="sim:$work/dev" txbeam "$work/signal.blc") ||
  fail "txbeam failed on the simulated device: $out"
grep -qx '3(\*8) samples' <<<"$out" || fail "txbeam printed: $out"
[ "$(stat -c %s "$work/dev/lpt1.data")" -eq 25 ] ||
  fail "txbeam wrote $(stat -c %s "$work/dev/lpt1.data") bytes to the simulated port, expected 25"
pass "txbeam plays a file on the simulated device"

# --- manual pages -------------------------------------------------------------
if command -v man >/dev/null; then
  for page in txbeam rxbeam brelo brelo-signal; do
    man -w "$page" >/dev/null 2>&1 || fail "man -w $page finds no manual page"
    [ -n "$(MANWIDTH=80 man "$page" 2>/dev/null | head -5)" ] || fail "man $page shows nothing"
  done
  pass "manual pages found by man"
else
  echo "package-check: man-db not installed, manual pages not looked up"
fi

# --- desktop entry and icon ---------------------------------------------------
desktop=/usr/share/applications/brelo.desktop
[ -f "$desktop" ] || fail "$desktop is missing"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
command -v "$exec_cmd" >/dev/null || fail "the desktop entry starts $exec_cmd, which is not on PATH"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for f in scalable/apps/"$icon".svg 16x16/apps/"$icon".png 32x32/apps/"$icon".png 256x256/apps/"$icon".png; do
  [ -s "/usr/share/icons/hicolor/$f" ] || fail "icon /usr/share/icons/hicolor/$f is missing"
done
pass "desktop entry validates; its command and icon are installed"

# The desktop program itself: started through the launcher with a fresh home,
# it must create ~/Brelo and its data folder there.
if [ -x /usr/bin/brelo ]; then
  missing=$(ldd /usr/bin/brelo | grep 'not found' || true)
  [ -z "$missing" ] || fail "brelo misses shared libraries: $missing"
  status=0
  (cd / && HOME="$work/home" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
     timeout 5 "$exec_cmd" >"$work/brelo.log" 2>&1) || status=$?
  # timeout ends the running program with status 124: it started and kept running.
  [ "$status" -eq 124 ] || fail "brelo-launch ended with status $status: $(cat "$work/brelo.log")"
  [ -d "$work/home/Brelo/data" ] || fail "brelo-launch did not start brelo in ~/Brelo (no ~/Brelo/data)"
  pass "the launcher starts brelo in ~/Brelo"
fi

# --- library, header, pkg-config ----------------------------------------------
if command -v pkg-config >/dev/null && command -v cc >/dev/null; then
  module=$(dpkg-query -L brelo | sed -n 's|.*/pkgconfig/\(.*\)\.pc$|\1|p' | head -1)
  [ -n "$module" ] || fail "the package holds no pkg-config file"
  cat >"$work/use_engine.c" <<'EOF'
#include <brelo/beam.h>
#include <stdio.h>
int main(void) {
  /* Port 3 does not exist: refused; port 2 is accepted. */
  if (IRSetPort(3) != 0 || IRSetPort(2) != 2) { puts("IRSetPort misbehaves"); return 1; }
  return 0;
}
EOF
  # shellcheck disable=SC2046  # pkg-config output is meant to split
  cc -o "$work/use_engine" "$work/use_engine.c" $(pkg-config --cflags --libs "$module") ||
    fail "a C program does not build against pkg-config module $module"
  "$work/use_engine" || fail "a C program linked against the installed library does not run"
  pass "a C program builds and runs against the installed library ($module)"
else
  echo "package-check: pkg-config or cc missing, library not tried"
fi

# --- remove ---------------------------------------------------------------------
"${sudo[@]}" apt-get remove -y -qq brelo >/dev/null || fail "apt-get remove brelo failed"
installed=0
status=$(dpkg-query -W -f='${db:Status-Abbrev}' brelo 2>/dev/null || true)
case "$status" in
  ""|"un "*|"rc "*) ;;
  *) fail "after removal dpkg still reports brelo as '$status'" ;;
esac
left=0
while read -r path; do
  if [ -e "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package are left after removal"
pass "removed; no files left behind"
echo "package-check: all checks passed"
