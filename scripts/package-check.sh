#!/usr/bin/env bash
# Builds the Debian packages from a finished build (brelo, libbrelobeam1,
# libbrelobeam-dev), checks them with lintian, appstreamcli and
# desktop-file-validate, installs them, checks that the installed programs,
# manual pages, desktop entry, icon, user's guide and library work from where
# Debian puts them, then purges them and checks that nothing of them is left.
#
#   scripts/package-check.sh [BUILD_DIR]     (default: build)
#
# Needs root (or sudo) and apt-get; installs lintian, appstream and the other
# tools it uses through scripts/setup-deps.sh. A tree that is already built is
# not rebuilt: cpack only installs it into the packages.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
packages=(brelo libbrelobeam1 libbrelobeam-dev)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

fail() { echo "package-check: FAIL: $*" >&2; exit 1; }
pass() { echo "package-check: ok: $*"; }

"$src/scripts/setup-deps.sh" --package-check

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$package is already installed on this machine; remove it first (apt-get purge ${packages[*]})"
  fi
done

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    "${sudo[@]}" apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build the packages -------------------------------------------------------
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed in $build"; }
debs=()
for package in "${packages[@]}"; do
  found=("$build/${package}"_*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "expected one ${package}_*.deb in $build"
  debs+=("${found[0]}")
done
[ "$(find "$build" -maxdepth 1 -name '*.deb' | wc -l)" -eq ${#packages[@]} ] ||
  fail "cpack built other packages than ${packages[*]}: $(cd "$build" && ls ./*.deb)"
pass "built $(for d in "${debs[@]}"; do basename "$d"; done | tr '\n' ' ')"

# Whole listings first: grep -q stops reading early, and under pipefail the
# writer's broken pipe would count as a failed test.
field() { dpkg-deb --field "$build/$1"_*.deb "$2"; }
contents() { dpkg-deb --contents "$build/$1"_*.deb; }
grep -q 'libc6' <<<"$(field brelo Depends)" ||
  fail "brelo declares no shared-library dependencies (dpkg-shlibdeps did not run?)"
if grep -q '\./usr/bin/brelo$' <<<"$(contents brelo)"; then
  grep -q 'libqt6widgets6' <<<"$(field brelo Depends)" ||
    fail "the package holds brelo but does not depend on libqt6widgets6"
fi
grep -q 'libbrelobeam1 (= ' <<<"$(field libbrelobeam-dev Depends)" ||
  fail "libbrelobeam-dev does not depend on its exact libbrelobeam1"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
grep -q "\./usr/lib/$multiarch/libbrelobeam\.so\.1" <<<"$(contents libbrelobeam1)" ||
  fail "libbrelobeam1 does not hold the library in /usr/lib/$multiarch"
for deb in "${debs[@]}"; do
  if grep -q '/usr/local/' <<<"$(dpkg-deb --contents "$deb")"; then
    fail "$(basename "$deb") puts files under /usr/local"
  fi
  scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)
  [ -z "$scripts" ] || fail "$(basename "$deb") has maintainer scripts: $scripts"
done
pass "dependencies, library folder and control files as expected"

# --- lintian ------------------------------------------------------------------
# Errors and warnings fail; overrides live in packaging/debian/*.lintian-overrides
# with a reason beside each, and are installed with the package they concern.
status=0
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
sed 's/^/    lintian: /' "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
# Lintian reports missing hardening only as information; every binary shipped
# here is meant to be hardened, so those count as failures too.
if grep -qE '^[EWI]: [^ ]+: hardening-' "$work/lintian.log"; then
  fail "lintian finds binaries that are not hardened"
fi
# An override that no longer matches hides nothing and would hide the next
# real finding under a stale reason.
if grep -q 'unused-override' "$work/lintian.log"; then
  fail "lintian overrides that no longer apply; remove them from packaging/debian/*.lintian-overrides"
fi
pass "lintian finds no error, warning, missing hardening or stale override"

# --- install ------------------------------------------------------------------
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -qq "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install ${debs[*]} failed"; }
installed=1
# Files and symbolic links, and the folders that only these packages use.
for package in "${packages[@]}"; do
  dpkg-query -L "$package" | while read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
    case "$path" in
      */brelo | */brelo/guide | */doc/libbrelobeam*) [ -d "$path" ] && echo "$path" ;;
    esac
  done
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
# man keeps formatted pages in /var/cache/man; this check must not leave any
# behind, so man formats into the pipe only (MANWIDTH other than the terminal
# default is never cached) and the cache is looked at after the purge.
for page in txbeam rxbeam brelo brelo-signal; do
  man -w "$page" >/dev/null 2>&1 || fail "man -w $page finds no manual page"
  [ -n "$(MANWIDTH=79 man "$page" 2>/dev/null | head -5)" ] || fail "man $page shows nothing"
done
pass "manual pages found by man"

# --- desktop entry, software-centre entry, icon -------------------------------
desktop=/usr/share/applications/org.brelo.Brelo.desktop
metainfo=/usr/share/metainfo/org.brelo.Brelo.metainfo.xml
[ -f "$desktop" ] || fail "$desktop is missing"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate rejects $metainfo"; }
# The software-centre entry is found through the desktop entry it names.
[ "$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")" \
  = "$(basename "$desktop")" ] || fail "$metainfo does not name $(basename "$desktop") as its launchable"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
command -v "$exec_cmd" >/dev/null || fail "the desktop entry starts $exec_cmd, which is not on PATH"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for f in scalable/apps/"$icon".svg 16x16/apps/"$icon".png 32x32/apps/"$icon".png 256x256/apps/"$icon".png; do
  [ -s "/usr/share/icons/hicolor/$f" ] || fail "icon /usr/share/icons/hicolor/$f is missing"
done
pass "desktop and software-centre entries validate; the command and icon are installed"

[ -s /usr/share/brelo/guide/index.html ] || fail "the user's guide /usr/share/brelo/guide/index.html is missing"
for image in /usr/share/brelo/guide/docs/images/main_window.png /usr/share/brelo/guide/docs/images/record_signal.png; do
  [ -s "$image" ] || fail "the user's guide lacks $image"
done
pass "user's guide installed with its pictures"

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
cat >"$work/use_engine.c" <<'EOF'
#include <brelo/beam.h>
#include <stdio.h>
int main(void) {
  /* Port 3 does not exist: refused; port 2 is accepted. */
  if (IRSetPort(3) != 0 || IRSetPort(2) != 2) { puts("IRSetPort misbehaves"); return 1; }
  return 0;
}
EOF
# pkg-config finds the module on its default path: no PKG_CONFIG_PATH.
# shellcheck disable=SC2046  # pkg-config output is meant to split
cc -o "$work/use_engine" "$work/use_engine.c" $(pkg-config --cflags --libs brelobeam) ||
  fail "a C program does not build against pkg-config module brelobeam"
"$work/use_engine" || fail "a C program linked against the installed library does not run"
# The .pc file finds its prefix from where it lies.
pc_libdir=$(pkg-config --variable=libdir brelobeam)
[ "$(readlink -f "$pc_libdir")" = "/usr/lib/$multiarch" ] ||
  fail "pkg-config names libdir $pc_libdir, expected /usr/lib/$multiarch"
pass "a C program builds and runs against the installed library (brelobeam)"

# --- purge ----------------------------------------------------------------------
"${sudo[@]}" apt-get purge -y -qq "${packages[@]}" >/dev/null || fail "apt-get purge ${packages[*]} failed"
installed=0
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  case "$status" in
    ""|"un "*) ;;
    *) fail "after the purge dpkg still reports $package as '$status'" ;;
  esac
done
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the packages are left after the purge"
# man-db's trigger adds the pages to its index on install but, on removal,
# leaves their entries for its daily run to purge; do that run now, then
# neither an index entry nor a formatted page of ours may be left.
if command -v mandb >/dev/null; then
  "${sudo[@]}" mandb -q >/dev/null 2>&1 || true
fi
for page in txbeam rxbeam brelo brelo-launch brelo-signal; do
  if man -w "$page" >/dev/null 2>&1; then fail "man still finds $page after the purge"; fi
  if whatis -s 1 "$page" >/dev/null 2>&1; then fail "man's index still lists $page after the purge"; fi
  cached=$(find /var/cache/man -name "$page.1*" 2>/dev/null)
  [ -z "$cached" ] || fail "formatted manual pages left in the cache: $cached"
done
pass "purged; no files, index entries or cached manual pages left behind"
echo "package-check: all checks passed"
