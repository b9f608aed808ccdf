#!/usr/bin/env bash
# Start-up failures of the real program. With a display, each shows its
# sentence in a dialog and waits there; once the dialog is dismissed, the
# program ends with status 101 and that sentence on standard error as one
# line. Without a display, that line follows the one that says so. The test
# reads the dialog as a user would: it finds the program's dialog window,
# moves the focus to the sentence, copies it and reads the clipboard, then
# presses Return.
# Usage (on a display of its own):
#   xvfb-run -a -s "-screen 0 1024x600x24" run_startup_failures.sh VESTREL VESTREL_CMD
# (a small screen, on which the longest sentence does not fit unscrolled)
set -uo pipefail
vestrel="$1"
vestrel_cmd="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
prefix="Failed to setup app: error encountered during setup hook: "
failures=0
passed=0

fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

# The program's dialog window, once it shows one.
dialog_of() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    if xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
      echo "$window"
      return
    fi
  done
}

# Each wait below is for something to happen, with a limit (two minutes)
# only so that a test that goes wrong ends instead of hanging.
readonly polls=600

# expect_dialog NAME DATA_HOME MARKER: starts the program on DATA_HOME, which
# must fail: its dialog holds a sentence with MARKER in it, and the program
# ends once the dialog is dismissed, with status 101 and exactly the line of
# that sentence on standard error.
expect_dialog() {
  local name="$1" marker="$3" err="$scratch/stderr" window="" copied="" alive=no status before=$failures
  XDG_DATA_HOME="$2" "$vestrel" 2>"$err" >/dev/null &
  local pid=$!
  for ((i = 0; i < polls; i++)); do
    window="$(dialog_of "$pid")"
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid"
    fail "$name: no dialog before the program ended (status $?, standard error: $(cat "$err"))"
    return
  fi
  [ "$(xdotool getwindowname "$window")" = "Vestrel" ] || fail "$name: the dialog is titled $(xdotool getwindowname "$window")"
  # However long the sentence, the dialog stays on the screen.
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local screen_width screen_height
  read -r screen_width screen_height < <(xdotool getdisplaygeometry)
  if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$screen_width" ] || [ $((Y + HEIGHT)) -gt "$screen_height" ]; then
    fail "$name: the dialog (${WIDTH}x${HEIGHT} at $X,$Y) does not fit on the screen (${screen_width}x${screen_height})"
  fi
  # The OK button has the focus; the sentence is the one stop before it.
  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers shift+Tab ctrl+a ctrl+c
  for ((i = 0; i < polls; i++)); do
    copied="$(xclip -o -selection clipboard 2>/dev/null)" && [ -n "$copied" ] && break
    sleep 0.2
  done
  kill -0 "$pid" 2>/dev/null && alive=yes
  # Return answers the dialog from the sentence too: the button is its default.
  xdotool key --clearmodifiers Return
  for ((i = 0; i < polls; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$pid" 2>/dev/null && { fail "$name: the program did not end once its dialog was answered"; kill "$pid"; }
  wait "$pid"
  status=$?
  [ "$alive" = yes ] || fail "$name: the program did not wait for its dialog"
  [ "$status" -eq 101 ] || fail "$name: status $status"
  [[ "$copied" == *"$marker"* ]] || fail "$name: the dialog says '$copied', not '$marker'"
  [ "$(cat "$err")" = "$prefix$copied" ] || fail "$name: standard error is '$(cat "$err")', the dialog says '$copied'"
  if [ "$failures" -eq "$before" ]; then
    echo "ok: $name"
    passed=$((passed + 1))
  fi
}

# Books whose church keeps them in a language, as the first start makes them.
make_books() {  # make_books DATA_DIR LANGUAGE
  local answers
  answers="$(printf '%s\n' \
    'accept_legal_terms {"input":{"termsVersion":"2026-05-22.1","language":"English","accepted":true}}' \
    'create_initial_setup {"input":{"churchName":"Iglesia de la Gracia","address":"","city":"","state":"","zipCode":"","phone":"","email":"","defaultLanguage":"'"$2"'","dateFormat":"Auto","logoPath":"","fullName":"Ada","username":"ada","password":"correct horse"}}' |
    "$vestrel_cmd" --data-dir "$1" | cut -c1-3)"
  [ "$answers" = $'ok \nok ' ] || fail "the books in $1 could not be made: $answers"
}

# expect_no_display NAME DATA_HOME MARKER: starts the program on DATA_HOME
# with no display to open the window on. It ends with status 101 and says so
# on standard error, followed by the start's own failure as vestrel-cmd
# writes it for the same folder (a line with MARKER in it), or by nothing
# more where the start succeeds (MARKER empty).
expect_no_display() {
  local name="no display, $1" home="$2" marker="$3" err status cmd_err expected
  cmd_err="$("$vestrel_cmd" --data-dir "$home/org.vestrel.desktop" 2>&1 >/dev/null </dev/null)"
  err="$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$home" "$vestrel" 2>&1 >/dev/null)"
  status=$?
  expected="error while running the Vestrel application: cannot open the display"
  [ -n "$cmd_err" ] && expected+=$'\n'"$cmd_err"
  if [ "$status" -ne 101 ] || [ "$err" != "$expected" ]; then
    fail "$name: status $status, standard error: $err"
  elif [ -n "$marker" ] && [[ "$cmd_err" != "$prefix"*"$marker"* ]]; then
    fail "$name: vestrel-cmd says '$cmd_err', not '$marker'"
  elif [ -z "$marker" ] && [ -n "$cmd_err" ]; then
    fail "$name: the start failed: $cmd_err"
  else
    echo "ok: $name"
    passed=$((passed + 1))
  fi
}

expect_no_display "books that open" "$scratch/nodisplay" ""

# The data folder cannot be made: its parent is a file.
touch "$scratch/not-a-folder"
expect_dialog "data folder cannot be made" "$scratch/not-a-folder" "Not a directory (os error 20)"

# The database path is a folder.
mkdir -p "$scratch/folder/org.vestrel.desktop/quenlow.sqlite3"
expect_dialog "database cannot be opened" "$scratch/folder" \
  "Vestrel cannot use the books $scratch/folder/org.vestrel.desktop/quenlow.sqlite3: it is a folder, not a file."

# A named pipe stands at the database's name: it is never opened (it would
# hold the start for ever), and the dialog says what stands there.
mkdir -p "$scratch/pipe/org.vestrel.desktop"
mkfifo "$scratch/pipe/org.vestrel.desktop/quenlow.sqlite3"
expect_dialog "named pipe at the database's name" "$scratch/pipe" \
  "Vestrel cannot use the books $scratch/pipe/org.vestrel.desktop/quenlow.sqlite3: it is a named pipe, not a file."

# The database is no database.
mkdir -p "$scratch/text/org.vestrel.desktop"
echo "these are no books" >"$scratch/text/org.vestrel.desktop/quenlow.sqlite3"
expect_dialog "database is no database" "$scratch/text" "file is not a database"

# The books are a link to a drive that is not plugged in: its mount point
# folder stays, empty, and nothing is made there.
mkdir -p "$scratch/unplugged/org.vestrel.desktop" "$scratch/mount-point"
ln -s "$scratch/mount-point/quenlow.sqlite3" "$scratch/unplugged/org.vestrel.desktop/quenlow.sqlite3"
expect_dialog "books behind a link that leads nowhere" "$scratch/unplugged" \
  "$scratch/unplugged/org.vestrel.desktop/quenlow.sqlite3 is a link to $scratch/mount-point/quenlow.sqlite3, which cannot be reached."
[ -z "$(ls -A "$scratch/mount-point")" ] || fail "books behind a link that leads nowhere: something was made where it leads"

# The note of an unfinished restore is no JSON.
mkdir -p "$scratch/damaged/org.vestrel.desktop"
echo "not a note" >"$scratch/damaged/org.vestrel.desktop/.restore-in-progress.json"
expect_dialog "damaged note of an unfinished restore" "$scratch/damaged" "The note of an unfinished restore is damaged, so nothing was moved."

# A note of an unfinished restore whose folders hold nothing it describes,
# beside books kept in Spanish in a folder of a long name: the refusal names
# it several times, and runs longer than the screen is high.
refused_home="$scratch/refused"
for part in 1 2 3 4 5 6; do refused_home+="/the-books-of-the-church-kept-in-a-folder-whose-name-runs-$part"; done
refused="$refused_home/org.vestrel.desktop"
make_books "$refused" Spanish
cat >"$refused/.restore-in-progress.json" <<'NOTE'
{"staging":".restore-staging-1","safety":"restore-safety-1","items":[
 {"name":".audit-journal","previous":null,"installed":null},
 {"name":"logos","previous":null,"installed":null},
 {"name":"quenlow.sqlite3","previous":{"device":1,"inode":1},"installed":null},
 {"name":"quenlow.sqlite3-wal","previous":null,"installed":null},
 {"name":"quenlow.sqlite3-shm","previous":null,"installed":null},
 {"name":"quenlow.sqlite3-journal","previous":null,"installed":null}]}
NOTE
expect_dialog "unfinished restore refused" "$refused_home" "$refused/.restore-in-progress.json"

# Without a display, each refusal is its line on standard error, and the
# refusals still move nothing.
expect_no_display "data folder cannot be made" "$scratch/not-a-folder" "Not a directory (os error 20)"
expect_no_display "named pipe at the database's name" "$scratch/pipe" "it is a named pipe, not a file."
before="$(cd "$scratch/damaged" && find . -printf '%p %s %T@\n' | sort)"
expect_no_display "damaged note of an unfinished restore" "$scratch/damaged" \
  "The note of an unfinished restore is damaged, so nothing was moved."
[ "$(cd "$scratch/damaged" && find . -printf '%p %s %T@\n' | sort)" = "$before" ] || fail "no display: the damaged note's folder changed"
expect_no_display "unfinished restore refused" "$refused_home" "$refused/.restore-in-progress.json"

# Without a display, a folder that another copy holds gets the sentence of a
# second launch, with status 1. vestrel-cmd holds it until its input ends.
mkfifo "$scratch/hold"
"$vestrel_cmd" --data-dir "$scratch/held/org.vestrel.desktop" <"$scratch/hold" >/dev/null 2>&1 &
holder=$!
exec 9>"$scratch/hold"
# The database is made after the folder is claimed.
for ((i = 0; i < polls; i++)); do
  [ -e "$scratch/held/org.vestrel.desktop/quenlow.sqlite3" ] && break
  sleep 0.2
done
err="$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$scratch/held" "$vestrel" 2>&1 >/dev/null)"
status=$?
exec 9>&-
wait "$holder"
expected=$'error while running the Vestrel application: cannot open the display\nVestrel is already open. Close the open window first, or use it.'
if [ "$status" -ne 1 ] || [ "$err" != "$expected" ]; then
  fail "no display, folder held by another copy: status $status, standard error: $err"
else
  echo "ok: no display, folder held by another copy"
  passed=$((passed + 1))
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
