#!/usr/bin/env bash
# Every program and library the packages ship is built hardened: full RELRO
# (GNU_RELRO with BIND_NOW), the stack protector, PIE for programs and, where
# the build fortifies, glibc's checked variants of the fortified calls.
#   hardening_test.sh BINARY... [-- FORTIFIED_BINARY...]
# The checked calls show only in binaries with a call whose buffer size the
# compiler knows; those are listed after "--" (none in a build that does not
# fortify).
set -uo pipefail
binaries=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do binaries+=("$1"); shift; done
[ $# -eq 0 ] || shift
fortified=("$@")
failures=0
for binary in "${binaries[@]}" "${fortified[@]}"; do
  problems=()
  dynamic=$(readelf -dW "$binary")
  grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || problems+=("no BIND_NOW")
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || problems+=("no RELRO segment")
  symbols=$(nm -D "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || problems+=("no stack protector")
  if printf '%s\n' "${fortified[@]}" | grep -qxF -- "$binary"; then
    grep -qE '__[a-z_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
      problems+=("no fortified libc calls")
  fi
  # A program (not a library) must be position independent.
  if ! grep -q 'SONAME' <<<"$dynamic"; then
    readelf -hW "$binary" | grep -q 'Type:.*DYN' || problems+=("not PIE")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL: $binary: ${problems[*]}"
    failures=$((failures + 1))
  else
    echo "ok: $binary"
  fi
done
exit $((failures > 0))
