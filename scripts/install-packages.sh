#!/usr/bin/env bash
# Builds Brelo's Debian packages from this clone and installs them:
# brelo (the programs), libbrelobeam1 (the engine library) and
# libbrelobeam-dev (its header and pkg-config file). The tests are not built.
#   BRELO_BUILD_DIR   build folder (default build-deb)
# Remove them again with: sudo apt-get purge brelo libbrelobeam1 libbrelobeam-dev
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BRELO_BUILD_DIR:-build-deb}
scripts/setup-deps.sh
BRELO_BUILD_DIR=$build_dir scripts/build.sh -DBRELO_BUILD_TESTS=OFF -DBRELO_BUILD_BENCHMARKS=OFF
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get install -y "$PWD/$build_dir"/brelo_*.deb "$PWD/$build_dir"/libbrelobeam1_*.deb \
  "$PWD/$build_dir"/libbrelobeam-dev_*.deb
