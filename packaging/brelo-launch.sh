#!/bin/sh
# Starts the Brelo desktop program in its working folder.
#
# Brelo keeps its data folder "data" and its remote set "remotes.blr" in the
# folder it is started in. Started from a menu, that would be wherever the
# desktop happens to be, so this launcher gives it a folder of its own:
# $BRELO_HOME, or ~/Brelo, created on first start.
set -eu

if [ -n "${BRELO_HOME:-}" ]; then
  work=$BRELO_HOME
elif [ -n "${HOME:-}" ]; then
  work=$HOME/Brelo
else
  echo "brelo-launch: HOME is not set; set BRELO_HOME to the folder Brelo should keep its data in" >&2
  exit 1
fi

if ! mkdir -p -- "$work"; then
  echo "brelo-launch: cannot create the folder $work; remove whatever file has that name or set BRELO_HOME to another folder" >&2
  exit 1
fi
cd -- "$work"

# The program installed beside this launcher, so that a second installation
# (say /usr/local next to /usr) starts its own program.
here=$(dirname -- "$(readlink -f -- "$0")")
if [ -x "$here/brelo" ]; then
  exec "$here/brelo" "$@"
fi
exec brelo "$@"
