#!/usr/bin/env bash
# Installs what is missing, builds everything (the front-end's npm packages
# and Vite build included) and runs every test: the backend's, the window
# layer's, the front-end's Vitest suite and the window smoke test under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DVESTREL_BUILD_DESKTOP=ON
cmake --build build --parallel "$(nproc)"

ctest --test-dir build --output-on-failure --parallel "$(nproc)"
