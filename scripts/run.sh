#!/usr/bin/env bash
# Installs what is missing, builds and starts Vestrel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

desktop=ON
[ -f ui/package.json ] || desktop=OFF
cmake -S . -B build -G Ninja -DVESTREL_BUILD_DESKTOP=$desktop -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF
cmake --build build --parallel "$(nproc)"

if [ ! -x build/vestrel ]; then
  echo "The backend is built; the desktop window is not part of this build yet."
  exit 0
fi
exec build/vestrel
