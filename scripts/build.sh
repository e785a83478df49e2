#!/usr/bin/env bash
# Configures and builds Brelo into build/ (or $BRELO_BUILD_DIR).
# Under CI (CI=true) compiler warnings are errors. Arguments go to the
# configure step; BRELO_TARGETS="a b" builds only those targets (and what
# they need) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BRELO_BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELO_WERROR=$werror "$@" >/dev/null
targets=()
for target in ${BRELO_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" "${targets[@]}"
