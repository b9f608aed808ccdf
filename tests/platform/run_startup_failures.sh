#!/usr/bin/env bash
# Start-up failures of the real program end it with status 101 and one
# message on standard error. Usage: run_startup_failures.sh VESTREL
set -uo pipefail
vestrel="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

expect() {  # expect NAME STATUS STDERR_PREFIX STATUS_SEEN STDERR_SEEN
  if [ "$4" -ne "$2" ] || [[ "$5" != "$3"* ]]; then
    echo "FAILED: $1: status $4, standard error: $5"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

# No display to open the window on.
err="$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$scratch/data" "$vestrel" 2>&1 >/dev/null)"
expect "no display" 101 "error while running the Vestrel application" $? "$err"

# The data folder cannot be created: its parent is a file.
touch "$scratch/not-a-folder"
err="$(XDG_DATA_HOME="$scratch/not-a-folder" XDG_RUNTIME_DIR="$scratch" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$vestrel" 2>&1 >/dev/null)"
expect "data folder cannot be made" 101 "Failed to setup app: error encountered during setup hook: " $? "$err"

# The database path is a folder.
mkdir -p "$scratch/data/org.vestrel.desktop/quenlow.sqlite3"
err="$(XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$vestrel" 2>&1 >/dev/null)"
expect "database cannot be opened" 101 "Failed to setup app: error encountered during setup hook: unable to open database file" $? "$err"

echo "$((3 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
