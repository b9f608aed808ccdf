#!/usr/bin/env bash
# Runs the window smoke test under a virtual display with a throw-away data
# folder. Usage: run_window_smoke.sh SMOKE_EXECUTABLE ARTIFACT_DIR
set -euo pipefail
data_home="$(mktemp -d)"
trap 'rm -rf "$data_home"' EXIT
export XDG_DATA_HOME="$data_home"
export XDG_CACHE_HOME="$data_home/cache"
export XDG_CONFIG_HOME="$data_home/config"
export XDG_RUNTIME_DIR="$data_home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
export GSETTINGS_BACKEND=memory
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$1" "$2"
