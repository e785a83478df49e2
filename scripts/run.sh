#!/usr/bin/env bash
# Installs what is needed, builds Brelo and starts the desktop program in its
# working folder (where its "data" folder and "remotes.blr" live).
#
#   BRELO_HOME   working folder (default ~/Brelo)
#   BRELO_PORT   port backend; when unset and the machine has neither a
#                parallel port nor a kernel IR device (/dev/lircN), the
#                simulated device in $BRELO_HOME/device is used
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/setup-deps.sh"
# Only the desktop program and the tools it starts; scripts/test.sh builds
# the tests and benchmarks.
BRELO_TARGETS="brelo txbeam rxbeam" "$src/scripts/build.sh"

work=${BRELO_HOME:-$HOME/Brelo}
mkdir -p "$work"

# Unset, the tools choose the parallel port, else a kernel IR device; only
# without either does the demo fall back to the simulated device.
if [ -z "${BRELO_PORT:-}" ] && ! compgen -G '/dev/parport*' >/dev/null && ! compgen -G '/dev/lirc*' >/dev/null; then
  device="$work/device"
  mkdir -p "$device"
  # The simulated receiver sees a short NEC remote signal, so a recording
  # made in the Record Signal dialog gets something to capture.
  [ -f "$device/receiver.blc" ] || cp "$src/scripts/demo/demo_remote.blc" "$device/receiver.blc"
  export BRELO_PORT="sim:$device"
  # Let the simulated port take as long as a real one, so recordings play back
  # and measure at the speed of the demo signal.
  export BRELO_SIM_ACCESS_NS=${BRELO_SIM_ACCESS_NS:-1000}
  echo "No parallel port and no kernel IR device on this machine: Brelo runs on the simulated device in $device"
  echo "  receiver input: $device/receiver.blc   emitter log: $device/lpt1.data"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: start Brelo from a desktop session (or under xvfb-run)." >&2
  exit 1
fi

echo "Working folder: $work"
cd "$work"
exec "$src/${BRELO_BUILD_DIR:-build}/bin/brelo"
