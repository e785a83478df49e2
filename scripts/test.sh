#!/usr/bin/env bash
# Installs what is needed, builds Brelo and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
ctest --test-dir "${BRELO_BUILD_DIR:-build}" --output-on-failure -j2
