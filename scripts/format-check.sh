#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format makes of it
# under .clang-format, and names the files. Fix them with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} sources follow .clang-format"
