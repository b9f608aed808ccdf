#!/usr/bin/env bash
# Installs what is missing, builds Vestrel (backend, front-end and window) and
# starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DVESTREL_BUILD_DESKTOP=ON
cmake --build build --target vestrel --parallel "$(nproc)"

exec build/vestrel
