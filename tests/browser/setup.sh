#!/usr/bin/env bash
# Prepares the browser tests: their own npm packages (playwright-core and
# axe-core; the browser is Debian's /usr/bin/chromium, never a download), and checks
# that the front-end build and the browser are there.
#   setup.sh UI_DIST
set -euo pipefail
ui_dist=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -f "$here/node_modules/playwright-core/package.json" ] || [ ! -f "$here/node_modules/axe-core/axe.min.js" ]; then
  (cd "$here" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "Chromium is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
if [ ! -f "$ui_dist/index.html" ]; then
  echo "The front-end build $ui_dist is missing: build the project first" >&2
  exit 1
fi
