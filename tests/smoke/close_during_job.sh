#!/usr/bin/env bash
# Closing the window (WM_DELETE_WINDOW, as a window manager's close button sends) while a
# tool runs: the window stays mapped, saying what it waits for, and the program keeps
# reading the tool's output, so the tool's later writes (more than a pipe holds, on both
# streams) all succeed; after the tool's exit line the window closes itself and the program
# ends with 0. The tool is late_writer under the name update_firmware.exe, started by a
# click on the Firmware tab's run button; it writes only after the test tells it to.
# Saves a screenshot of the waiting window into OUT_DIR.
#   close_during_job.sh EXE LATE_WRITER CLOSE_WINDOW OUT_DIR
set -euo pipefail
exe=$1 writer=$2 close_window=$3 out=$4
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"
late_writer_folder
cleanup_settle=0.2
cp "$exe" "$work/vexlo-tool"
cp "$writer" "$work/update_firmware.exe"

start_xvfb
start_program VEXLO_LATE_WRITER_DIR="$rec" ./vexlo-tool
click_run grep -qsx started "$rec/record.txt"

settled_status_bar
"$close_window" "$win" || fail "could not send the close request"
# The status bar says what the close waits for.
wait_until 10 status_changed || fail "the close never reached the window"
kill -0 "$app" 2>/dev/null || fail "the program ended while its tool was still running"
window_visible || fail "the window went before the tool had finished"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/closing-during-job.png"

touch "$rec/go"
# The window stays until the exit line, then goes; the program ends with it.
for _ in $(seq 600); do
  grep -qx done "$rec/record.txt" 2>/dev/null && break
  window_visible || grep -qx done "$rec/record.txt" ||
    fail "the window went before the tool had finished"
  sleep 0.1
done
wait_for_exit 60 || fail "the program is still running 60 s after its tool was told to finish"
[ "$code" = 0 ] || fail "exit code $code, expected 0"
grep -qx done "$rec/record.txt" || fail "the tool never finished: a write killed it"
grep -qE '^stdout ok [0-9]+$' "$rec/record.txt" || fail "the tool's writes to stdout failed"
grep -qE '^stderr ok [0-9]+$' "$rec/record.txt" || fail "the tool's writes to stderr failed"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: the window stayed until the tool had finished; the tool wrote $(sed -n 's/^stdout ok //p' "$rec/record.txt") + $(sed -n 's/^stderr ok //p' "$rec/record.txt") bytes afterwards and finished; exit code 0"
