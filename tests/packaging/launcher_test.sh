#!/usr/bin/env bash
# brelo-launch as a black box: a stand-in brelo beside it reports the folder
# it was started in and its arguments.
#   launcher_test.sh LAUNCHER
set -uo pipefail
launcher=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/bin" "$root/elsewhere/bin"
cp "$launcher" "$root/bin/brelo-launch"
chmod +x "$root/bin/brelo-launch"
cat >"$root/bin/brelo" <<'STUB'
#!/bin/sh
printf 'cwd=%s\n' "$(pwd -P)"
printf 'arg=%s\n' "$@"
STUB
chmod +x "$root/bin/brelo"
# A different brelo earlier on PATH must not be the one started.
printf '#!/bin/sh\necho wrong brelo\n' >"$root/elsewhere/bin/brelo"
chmod +x "$root/elsewhere/bin/brelo"
ln -s "$root/bin/brelo-launch" "$root/elsewhere/bin/brelo-launch"

failures=0
# name | environment (KEY=VALUE ...) | prepare (shell) | command | expected status | expected output (grep -E) | folder that must exist afterwards
cases=(
  "first start creates ~/Brelo|HOME=$root/h1||$root/bin/brelo-launch|0|^cwd=$root/h1/Brelo\$|$root/h1/Brelo"
  "second start reuses ~/Brelo|HOME=$root/h2|mkdir -p $root/h2/Brelo/data|$root/bin/brelo-launch|0|^cwd=$root/h2/Brelo\$|$root/h2/Brelo/data"
  "BRELO_HOME with blanks|HOME=$root/h3 BRELO_HOME=$root/my\\ remotes||$root/bin/brelo-launch|0|^cwd=$root/my remotes\$|$root/my remotes"
  "started through a symlink finds its own brelo|HOME=$root/h4 PATH=$root/elsewhere/bin:/usr/bin:/bin||brelo-launch|0|^cwd=$root/h4/Brelo\$|$root/h4/Brelo"
  "arguments pass through unchanged|HOME=$root/h5||$root/bin/brelo-launch -style 'a b'|0|^arg=a b\$|$root/h5/Brelo"
  "a file in the way is reported|HOME=$root/h6|mkdir -p $root/h6 && touch $root/h6/Brelo|$root/bin/brelo-launch|1|cannot create the folder $root/h6/Brelo|"
  "no HOME and no BRELO_HOME|||$root/bin/brelo-launch|1|HOME is not set|"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name envs prepare command want_status want_output want_dir <<<"$entry"
  [ -z "$prepare" ] || bash -c "$prepare"
  out=$(eval "env -i PATH=\"\${PATH_OVERRIDE:-/usr/bin:/bin}\" $envs $command" 2>&1)
  status=$?
  problem=
  [ "$status" -eq "$want_status" ] || problem="status $status, expected $want_status"
  grep -qE -- "$want_output" <<<"$out" || problem="$problem; output lacks /$want_output/"
  grep -q 'wrong brelo' <<<"$out" && problem="$problem; started the brelo found on PATH"
  [ -z "$want_dir" ] || [ -d "$want_dir" ] || problem="$problem; $want_dir missing"
  if [ -n "$problem" ]; then
    echo "FAIL: $name: $problem"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done
exit $((failures > 0))
