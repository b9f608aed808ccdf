#!/usr/bin/env bash
# The window after a restore whose folder chooser stayed open: starts the
# real program RUNS times, each from a fresh home with restore_driver.cpp
# preloaded (it restores a backup through the page with the chooser held
# open, signs in again and waits), AT_ONCE of them at a time on the one
# display, and holds every run to exit status 0 and the driver's "driver
# passed". A run that dies (the window crashed on WebKit's idle timer after
# such a restore) ends with a signal's status. Runs under a virtual display.
#   run_restore_window.sh PROGRAM DRIVER_LIBRARY RUNS [AT_ONCE]
# VESTREL_DRIVER_HOLD_SECONDS and VESTREL_DRIVER_WAIT_SECONDS, when set, go
# to the driver (how long the chooser stays open, how long the signed-in
# window then waits); the sanitizers' options go to the program, and
# VESTREL_PRELOAD_FIRST names what must be preloaded ahead of the driver (a
# sanitizer's runtime, for a sanitized program).
set -euo pipefail
program="$1"
driver="$2"
runs="$3"
at_once="${4:-$runs}"
away="$(mktemp -d /tmp/vestrel-restore-window.XXXXXX)"
trap 'rm -rf "$away"' EXIT

start() {
  local home="$away/run-$1"
  mkdir -p "$home/backups" "$home/runtime" && chmod 700 "$home/runtime"
  (cd "$home" && exec env -i PATH="$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$home" \
     XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
     ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
     ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
     ${VESTREL_DRIVER_HOLD_SECONDS:+VESTREL_DRIVER_HOLD_SECONDS="$VESTREL_DRIVER_HOLD_SECONDS"} \
     ${VESTREL_DRIVER_WAIT_SECONDS:+VESTREL_DRIVER_WAIT_SECONDS="$VESTREL_DRIVER_WAIT_SECONDS"} \
     LD_PRELOAD="${VESTREL_PRELOAD_FIRST:+$VESTREL_PRELOAD_FIRST }$driver" VESTREL_DRIVER_BACKUPS="$home/backups" \
     "$program") >"$away/run-$1.out" 2>&1
}

passed=0
failed=()
run=1
while [ "$run" -le "$runs" ]; do
  pids=()
  first="$run"
  while [ "$run" -le "$runs" ] && [ "${#pids[@]}" -lt "$at_once" ]; do
    start "$run" &
    pids+=("$!")
    run=$((run + 1))
  done
  for i in "${!pids[@]}"; do
    number=$((first + i))
    wait "${pids[$i]}" && status=0 || status=$?
    echo "--- run $number ended with status $status"
    cat "$away/run-$number.out"
    if [ "$status" -eq 0 ] && grep -qx "driver passed" "$away/run-$number.out"; then
      passed=$((passed + 1))
    else
      failed+=("$number:$status")
    fi
  done
done
echo "$passed of $runs runs passed${failed[*]:+; failed (run:status): ${failed[*]}}"
[ "$passed" -eq "$runs" ]
