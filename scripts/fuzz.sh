#!/usr/bin/env bash
# Builds the remote-set reader fuzzer with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for a bounded time
# over a copy of the seed corpus. Exits non-zero when the fuzzer finds a crash.
#   FUZZ_SECONDS   how long to run (default 60)
#   BRELO_FUZZ_DIR build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BRELO_FUZZ_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
target=remote_set_reader_fuzz

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRELO_FUZZ=ON -DBRELO_BUILD_TESTS=ON -DBRELO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target "$target"

# The fuzzer adds what it finds to its corpus folder: give it a copy, so the
# seeds in the repository stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/formats/fuzz/corpus/* "$work/"
mkdir -p "$build_dir/fuzz-artifacts"
"$build_dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build_dir/fuzz-artifacts/" -print_final_stats=1 "$work"
