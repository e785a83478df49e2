#!/usr/bin/env bash
# scripts/run.sh builds the desktop program and the tools it starts, and
# nothing of the tests or benchmarks (a first run on two cores must not wait
# for those). Reads the targets run.sh names and asks Ninja what they need.
#   run_targets_test.sh RUN_SCRIPT SOURCE_DIR BUILD_DIR
set -uo pipefail
run_script=$1
src=$2
build=$3
targets=$(sed -n 's/^BRELO_TARGETS="\([^"]*\)".*/\1/p' "$run_script")
failures=0
if [ -z "$targets" ]; then
  echo "FAIL: $run_script names no BRELO_TARGETS, so it builds everything"; exit 1
fi
# The desktop program and the tools it starts by name.
for needed in brelo txbeam rxbeam; do
  if ! grep -qw -- "$needed" <<<"$targets"; then
    echo "FAIL: run.sh does not build $needed"; failures=$((failures + 1))
  fi
done
if ! command -v ninja >/dev/null || [ ! -f "$build/build.ninja" ]; then
  echo "not a Ninja build; what the targets need is not checked"
  exit $((failures > 0))
fi
# shellcheck disable=SC2086  # one word per target
inputs=$(ninja -C "$build" -t inputs $targets) || { echo "FAIL: ninja -t inputs $targets"; exit 1; }
# Paths come relative to the build folder or absolute; compare them as paths
# inside the source and build folders.
extra=$(sed -e "s|^$src/||" -e "s|^$build/||" -e 's|^\.\./||' <<<"$inputs" |
  grep -E '^(tests|bench)/|libgtest|libgmock|libbenchmark')
if [ -n "$extra" ]; then
  echo "FAIL: building $targets also builds:"; echo "$extra" | sed 's/^/    /'
  failures=$((failures + 1))
else
  echo "ok: $targets need $(wc -l <<<"$inputs") inputs, none of the tests or benchmarks"
fi
exit $((failures > 0))
