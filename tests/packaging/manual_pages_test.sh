#!/usr/bin/env bash
# The generated manual pages format without a single groff warning, and
# their NAME lines parse for whatis/apropos.
#   manual_pages_test.sh PAGE...
# Exits 77 (skipped) without groff (Debian package groff-base, pulled in by man-db).
set -uo pipefail
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }
failures=0
for page in "$@"; do
  [ "${page##*/}" = brelo-launch.1 ] && continue  # only a .so link to brelo.1
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: groff warns:"; echo "$warnings" | sed 's/^/    /'
    failures=$((failures + 1))
  elif command -v lexgrog >/dev/null && ! lexgrog "$page" >/dev/null 2>&1; then
    echo "FAIL: $page: lexgrog cannot parse its NAME section"
    failures=$((failures + 1))
  else
    echo "ok: $page"
  fi
done
exit $((failures > 0))
