#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

desktop=ON
[ -f ui/package.json ] || desktop=OFF
cmake -S . -B build -G Ninja -DVESTREL_BUILD_DESKTOP=$desktop
cmake --build build --parallel "$(nproc)"

ctest --test-dir build --output-on-failure --parallel "$(nproc)"
