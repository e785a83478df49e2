#!/usr/bin/env bash
# brelod's systemd user units: valid as systemd reads them, and the service
# sandboxed without hiding the IR devices or the player's real-time priority.
#   service_unit_test.sh UNIT_FOLDER
set -uo pipefail
units=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze (Debian package systemd) is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/run"
cp "$units/brelod.service" "$units/brelod.socket" "$scratch/"
cd "$scratch" || exit 1
export XDG_RUNTIME_DIR=$scratch/run
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

systemd-analyze verify --man=no --user ./brelod.service ./brelod.socket || fail "systemd-analyze verify"
# An unsandboxed unit scores 9.8 ("UNSAFE"); the threshold keeps it well below "MEDIUM".
report=$(systemd-analyze security --user --offline=true --threshold=40 ./brelod.service 2>&1) ||
  fail "systemd-analyze security: $(tail -n 1 <<<"$report")"

for wanted in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes LockPersonality=yes \
              'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6' 'EnvironmentFile=-%h/.config/brelo/brelod.conf'; do
  grep -qxF -- "$wanted" brelod.service || fail "brelod.service lacks $wanted"
done
# The set's folder must stay writable under ProtectSystem=strict.
grep -qE '^ReadWritePaths=.*%h/Brelo' brelod.service || fail "the set's folder is not writable"
# These would hide /dev/parport* and /dev/lirc*, or take the player's real-time priority.
for unwanted in PrivateDevices DevicePolicy RestrictRealtime; do
  grep -q "^$unwanted=" brelod.service && fail "brelod.service sets $unwanted"
done
[ $failures -eq 0 ] && echo "brelod's units: valid and sandboxed ($(tail -n 1 <<<"$report"))"
exit $((failures > 0))
