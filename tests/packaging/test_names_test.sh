#!/usr/bin/env bash
# Every CTest name follows the scheme in tests/CMakeLists.txt: <area>.<Suite>,
# then the case, with letters, digits and '_' between the dots and slashes.
# So a name holds nothing that changes from one build to the next (such as a
# parameter's bytes), `ctest -R '^area\.'` selects a whole area, and no name
# comes twice.
#
#   test_names_test.sh CTEST BUILD_DIR AREA...
set -euo pipefail
ctest=$1
build=$2
shift 2
areas=$(IFS='|' && echo "$*")

listing=$("$ctest" --test-dir "$build" -N)
names=$(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listing")
[ -n "$names" ] || { echo "ctest -N lists no tests in $build:"; echo "$listing"; exit 1; }

status=0
outside=$(grep -Ev "^($areas)\.[A-Za-z0-9_]+([./][A-Za-z0-9_]+)*\$" <<<"$names" || true)
if [ -n "$outside" ]; then
  echo "names outside the scheme <area>.<Suite>[.<Case>] (areas: $*):"
  echo "$outside"
  status=1
fi
twice=$(sort <<<"$names" | uniq -d)
if [ -n "$twice" ]; then
  echo "names given to more than one test:"
  echo "$twice"
  status=1
fi
[ "$status" -ne 0 ] || echo "ok: $(wc -l <<<"$names") test names follow the scheme, none twice"
exit "$status"
