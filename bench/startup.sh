#!/usr/bin/env bash
# Start-up of the desktop program against a bare Qt 6 window with a menu bar
# and twelve buttons built the same way: start to mapped window and resident
# memory, medians side by side, in a virtual X server without a window manager.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]      (default: build, 11)
#
# Exits 1 when brelo takes more than 1.1 times the bare window's time or
# memory. Needs xvfb-run (xvfb, xauth) and the targets brelo, bare-window and
# startup-bench.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-11}
goal=${BRELO_STARTUP_GOAL:-1.1}

for program in brelo bare-window startup-bench; do
  [ -x "$build/bin/$program" ] || { echo "startup: $build/bin/$program is missing; build it first" >&2; exit 2; }
done
command -v xvfb-run >/dev/null || { echo "startup: xvfb-run is missing (Debian packages xvfb, xauth)" >&2; exit 2; }

# Both start in an empty folder of their own with a fresh home: brelo makes
# its data folder there and finds no remote set, as on a first start.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
cd "$work"
env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  QT_QPA_PLATFORM=xcb BRELO_PORT="sim:$work" \
  xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/bin/startup-bench" "$runs" "$goal" "$build/bin/brelo" "$build/bin/bare-window"
