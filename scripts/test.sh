#!/usr/bin/env bash
# Installs what is missing, builds everything (the front-end's npm packages
# and Vite build included) and runs every test: the backend's, the window
# layer's, the front-end's Vitest suite, the window smoke test and the
# installed program's window test under Xvfb. Then the Debian package and its
# check, the backend, the window and their tests once more under
# AddressSanitizer and UBSan, the backend, its tests and the benchmarks with
# clang, everything in GCC's Release build (built, not run: the GCC stages
# run them), and each fuzz target over its seed corpus. Every stage treats
# warnings as errors (VESTREL_WERROR); a user's build does not.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs="$(nproc)"
werror=-DVESTREL_WERROR=ON

cmake -S . -B build -G Ninja -DVESTREL_BUILD_DESKTOP=ON "$werror"
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

# The Debian package of that build: what `apt install ./vestrel_*.deb` gets.
(cd build && cpack -G DEB)
bash packaging/check_deb.sh build

# Any sanitizer finding ends the program that made it, so the test fails.
export ASAN_OPTIONS="halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# The window runs there too (its smoke test, its failed starts and the
# restore whose folder chooser stays open), with only WebKit's own false
# reports suppressed, each named in tests/platform/sanitizer_suppressions/.
# The front-end's suites and the installed program's test are left to the
# first stage: their C++ is the backend's, or the same window's.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DVESTREL_BUILD_DESKTOP=ON -DVESTREL_BUILD_BENCH=OFF -DVESTREL_SANITIZE=ON "$werror"
cmake --build build/sanitize --parallel "$jobs"
ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" -E '^(ui_vitest|browser_.*|window_installed)$'

# Clang finds faults GCC lets pass; building every test with it keeps a
# clang-only error from landing unnoticed. Running them a third time would
# add minutes and find nothing the two runs above miss, and unoptimised code
# is enough for clang's diagnostics and compiles faster.
cmake -S . -B build/clang -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DVESTREL_BUILD_DESKTOP=OFF "$werror"
cmake --build build/clang --parallel "$jobs"

# GCC warns of some things only at -O3 (its restrict and overflow analyses
# see more once more is inlined): the Release build a packager makes, the
# desktop with it, is compiled too, so that such a warning cannot land.
cmake -S . -B build/release -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=Release -DVESTREL_BUILD_DESKTOP=ON "$werror"
cmake --build build/release --parallel "$jobs"

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVESTREL_BUILD_DESKTOP=OFF -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF -DVESTREL_BUILD_FUZZ=ON "$werror"
cmake --build build/fuzz --parallel "$jobs"
ctest --test-dir build/fuzz --output-on-failure --parallel "$jobs"
