#!/usr/bin/env bash
# Takes the documentation screenshots: the main window and the Record Signal
# dialog, with a small remote set loaded, on the simulated device, in a
# virtual X server.
#
#   scripts/screenshots.sh [BUILD_DIR]     (default: build)
#
# Writes docs/images/main_window.png and docs/images/record_signal.png (after
# learning one button from the demo signal, so it shows the capture verdict).
# Needs xvfb-run (xvfb, xauth), xdotool, import (imagemagick) and python3.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
brelo=$build/bin/brelo
images=$src/docs/images

die() { echo "screenshots: $*" >&2; exit 1; }

[ -x "$brelo" ] || die "$brelo does not exist; build the desktop program first"
for tool in xvfb-run xdotool import python3; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian packages: xvfb xauth xdotool imagemagick python3)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/data/735" "$work/device" "$images"
cp "$src/scripts/demo/demo_remote.blc" "$work/device/receiver.blc"

# A remote set as the program writes it: 45 records of 128 bytes, text as
# tag 8 + byte count + Windows-1252 bytes, the set number as tag 5 + double.
python3 - "$work/home/remotes.blr" <<'EOF'
import struct, sys

def text(value):
    data = value.encode("cp1252")
    return struct.pack("<HH", 8, len(data)) + data

def number(value):
    return struct.pack("<Hd", 5, value)

records = {1: text("3"), 2: text("TV"), 3: text("Amplifier"), 4: text("DVD"), 5: number(735)}
captions = ["Power", "Mute", "Input", "Vol +", "Ch +", "Guide",
            "Vol -", "Ch -", "Menu", "Back", "OK", "Exit"]
for remote in (1, 2, 3):
    for button in range(1, 13):
        if button <= 10:
            record = 10 * remote + button - 1
        else:
            record = 38 + 2 * remote + (button - 11)
        records[record] = text(captions[button - 1] if remote == 1 else f"Button {button}")

blob = bytearray(45 * 128)
for n, value in records.items():
    blob[(n - 1) * 128:(n - 1) * 128 + len(value)] = value
with open(sys.argv[1], "wb") as f:
    f.write(blob)
EOF

cat >"$work/shoot.sh" <<'EOF'
#!/usr/bin/env bash
# Runs inside the virtual X server.
set -euo pipefail
brelo=$1 images=$2

cd "$BRELO_SHOT_HOME"
"$brelo" >"$BRELO_SHOT_LOG" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

window_named() {  # prints the id of the visible window with exactly this title
  # xdotool search fails when nothing matches yet: that is an answer here.
  { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | head -1
}
wait_for() {
  local id
  for _ in $(seq 1 100); do
    id=$(window_named "$1")
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "brelo ended early:" >&2; cat "$BRELO_SHOT_LOG" >&2; return 1; }
    sleep 0.1
  done
  return 1
}

main=$(wait_for "Brelo Control") || { echo "screenshots: the main window did not appear" >&2; exit 1; }
sleep 1  # let it finish painting
import -window "$main" "$images/main_window.png"

# Remotes > Record. The entry has no access key: open the menu with Alt+R
# (its first entry is then active), walk down to an entry and take it; if
# that was not Record, the next try goes one entry further. Record comes
# after remote1..remote3 and an empty entry, so the walk starts there: taking
# a remote entry would switch away from remote 1, whose captions the shot
# should show. The remote entries are tried last, in case the menu differs.
dialog=
for steps in 3 4 5 6 7 8 0 1 2; do
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  xdotool key --window "$main" alt+r
  sleep 0.4
  for _ in $(seq 1 "$steps"); do xdotool key Down; sleep 0.05; done
  xdotool key Return
  sleep 0.6
  dialog=$(window_named "Record Signal")
  [ -n "$dialog" ] && break
  xdotool key Escape
done
[ -n "$dialog" ] || { echo "screenshots: could not open the Record Signal dialog from the Remotes menu" >&2; exit 1; }
sleep 1
# Learn the first button from the simulated device, so the shot shows what
# the dialog says of a capture.
xdotool mousemove --window "$dialog" 60 108 click 1
for _ in $(seq 1 50); do
  [ -z "$(window_named "Recording")" ] && [ -n "$(window_named "Record Signal")" ] && break
  sleep 0.2
done
sleep 2
import -window "$dialog" "$images/record_signal.png"
EOF
chmod +x "$work/shoot.sh"

export BRELO_PORT="sim:$work/device"
# Port accesses as long as a real port's, so the capture measures the
# demo signal at its own speed (as scripts/run.sh does).
export BRELO_SIM_ACCESS_NS=1000
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work
export BRELO_SHOT_HOME=$work/home
export BRELO_SHOT_LOG=$work/brelo.log
xvfb-run -a -s "-screen 0 1024x768x24" "$work/shoot.sh" "$brelo" "$images"
echo "screenshots: wrote $images/main_window.png and $images/record_signal.png"
