#!/usr/bin/env bash
# The engine library exports exactly the symbols its Debian symbols file
# lists: a function added to or dropped from the library without the file
# changing would give programs wrong dependencies, and no CPack step checks it.
#   symbols_test.sh LIBRARY SYMBOLS_FILE
set -uo pipefail
library=$1
symbols=$2
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVWi]$/ { print $3 }' | sort)
listed=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$symbols" | sort)
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
failures=0
if [ -z "$exported" ]; then
  echo "FAIL: nm found no exported symbols in $library"; exit 1
fi
missing=$(comm -23 <(echo "$exported") <(echo "$listed"))
stale=$(comm -13 <(echo "$exported") <(echo "$listed"))
if [ -n "$missing" ]; then
  echo "FAIL: exported but not in $symbols:"; echo "$missing" | sed 's/^/    /'
  failures=$((failures + 1))
fi
if [ -n "$stale" ]; then
  echo "FAIL: in $symbols but not exported:"; echo "$stale" | sed 's/^/    /'
  failures=$((failures + 1))
fi
header=$(head -1 "$symbols")
case "$header" in
  "$soname "*) echo "ok: symbols file is for $soname" ;;
  *) echo "FAIL: symbols file starts '$header', the library's soname is $soname"; failures=$((failures + 1)) ;;
esac
[ "$failures" -gt 0 ] || echo "ok: $(echo "$exported" | wc -l) exported symbols, all listed"
exit $((failures > 0))
