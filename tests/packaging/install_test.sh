#!/usr/bin/env bash
# cmake --install into a fresh prefix, then use what was installed the way a
# user or a developer would: the tools from bin, the menu entry and its icon,
# the manual pages, and the library through pkg-config from a C program.
#   install_test.sh BUILD_DIR
# BRELO_TEST_CC and BRELO_TEST_CFLAGS: the compiler and flags the tree was
# built with, so that a sanitized library links into the test program.
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! cmake --install "$build" --prefix "$prefix/usr" >"$prefix/install.log" 2>&1; then
  echo "FAIL: cmake --install"; cat "$prefix/install.log"; exit 1
fi
p=$prefix/usr
failures=0
check() {  # description, then a command that must succeed
  local what=$1; shift
  if "$@" >"$prefix/check.log" 2>&1; then
    echo "ok: $what"
  else
    echo "FAIL: $what"; sed 's/^/    /' "$prefix/check.log"
    failures=$((failures + 1))
  fi
}
exits_255_silently() {
  local out status=0
  out=$("$1" 2>&1) || status=$?
  [ "$status" -eq 255 ] && [ -z "$out" ] || { echo "status $status, output: $out"; return 1; }
}
libdir=$(dirname "$(find "$p" -name 'libbrelobeam.so' -print -quit)")

check "txbeam installed, exits 255 without an argument" exits_255_silently "$p/bin/txbeam"
check "rxbeam installed, exits 255 without an argument" exits_255_silently "$p/bin/rxbeam"
check "engine library with its versioned name" test -f "$libdir/libbrelobeam.so.1"
check "C header" test -f "$p/include/brelo/beam.h"
for page in txbeam rxbeam brelo brelo-launch brelo-signal brelod; do
  check "manual page $page(1)" gzip -t "$p/share/man/man1/$page.1.gz"
done
check "launcher" test -x "$p/bin/brelo-launch"
check "daemon installed beside the player it starts" test -x "$p/bin/brelod" -a -x "$p/bin/txbeam"
for unit in brelod.socket brelod.service; do
  check "systemd user unit $unit" test -f "$p/lib/systemd/user/$unit"
done
desktop=$p/share/applications/org.brelo.Brelo.desktop
check "desktop entry validates" desktop-file-validate "$desktop"
check "desktop entry starts the installed launcher" grep -qx 'Exec=brelo-launch' "$desktop"
check "software-centre entry names the desktop entry" \
  grep -q '<launchable type="desktop-id">org.brelo.Brelo.desktop</launchable>' "$p/share/metainfo/org.brelo.Brelo.metainfo.xml"
check "engine library in the multiarch folder" \
  bash -c "[ '$libdir' = '$p/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)' ]"
for package in brelo libbrelobeam1 libbrelobeam-dev; do
  check "licence and changelog for $package" \
    bash -c "grep -q '^License: Expat' '$p/share/doc/$package/copyright' && gzip -t '$p/share/doc/$package/changelog.gz'"
done
# The user's guide lies where the program looks for it, with the pictures
# and the second page it links to.
guide_links_resolve() {
  local guide=$p/share/brelo/guide link
  [ -f "$guide/index.html" ] || { echo "$guide/index.html is missing"; return 1; }
  for link in $(grep -o -E '(src|href)="[^":#]+"' "$guide/index.html" | sed -E 's/^[a-z]+="(.*)"$/\1/'); do
    [ -f "$guide/$link" ] || { echo "index.html links to $link, which is not installed"; return 1; }
  done
}
check "user's guide with its pictures and pages" guide_links_resolve
for size in 16 22 24 32 48 64 128 256; do
  check "icon ${size}x${size} is a ${size}x${size} PNG" \
    bash -c "file '$p/share/icons/hicolor/${size}x${size}/apps/brelo.png' | grep -q 'PNG image data, $size x $size'"
done
check "scalable icon" test -s "$p/share/icons/hicolor/scalable/apps/brelo.svg"

# The .pc file finds its prefix from where it lies, so it must work from this
# unusual prefix as well as from /usr/local and /usr.
cat >"$prefix/use_engine.c" <<'C'
#include <brelo/beam.h>
int main(void) { return IRSetPort(3) == 0 && IRSetPort(2) == 2 ? 0 : 1; }
C
build_with_pkg_config() {
  local flags
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs brelobeam) || return 1
  # shellcheck disable=SC2086  # flags are meant to split
  ${BRELO_TEST_CC:-cc} ${BRELO_TEST_CFLAGS:-} -o "$prefix/use_engine" "$prefix/use_engine.c" $flags &&
    LD_LIBRARY_PATH=$libdir "$prefix/use_engine"
}
if command -v pkg-config >/dev/null && command -v "${BRELO_TEST_CC:-cc}" >/dev/null; then
  check "a C program builds with pkg-config brelobeam and runs" build_with_pkg_config
fi
exit $((failures > 0))
