#!/usr/bin/env bash
# Prepares the browser tests: their own npm packages (playwright-core only;
# the browser is Debian's /usr/bin/chromium, never a download) and a build of
# the front-end from the working tree.
#   setup.sh UI_DIR OUT_DIR
set -euo pipefail
ui_dir=$1
out_dir=$2
here=$(cd "$(dirname "$0")" && pwd)

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
if [ ! -d "$ui_dir/node_modules" ]; then
  (cd "$ui_dir" && npm ci --no-audit --no-fund)
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "Chromium is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
# The same build as the shipped one, written into the build folder so the
# source tree is left alone.
(cd "$ui_dir" && npx --no-install tsc -p tsconfig.json && npx --no-install vite build --outDir "$out_dir" --emptyOutDir --logLevel warn)
test -f "$out_dir/index.html"
