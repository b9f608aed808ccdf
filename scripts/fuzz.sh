#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) and
# runs each one for the given number of seconds (default 60), starting from
# its seeds in tests/fuzz/corpus/<name>/. What a run learns is kept in
# build/fuzz/corpus/<name>/ for the next run; an input that crashes a target
# is saved in build/fuzz/fuzz-artifacts/ and ends the script with an error.
# A crashing input belongs in the target's seed folder once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: bash scripts/fuzz.sh [seconds per target]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVESTREL_BUILD_DESKTOP=OFF -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF -DVESTREL_BUILD_FUZZ=ON
cmake --build build/fuzz --parallel "$(nproc)"

export ASAN_OPTIONS="halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for seeds in tests/fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  mkdir -p "build/fuzz/corpus/$name"
  echo "Fuzzing $name for $seconds seconds"
  "build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/fuzz-artifacts/ "build/fuzz/corpus/$name" "$seeds"
done
