#!/usr/bin/env bash
# The Windows build under Wine: closing the window (Alt+F4) over an edit that was not
# uploaded keeps the window and asks; "Close anyway" then ends the program with 0.
#   wine_close_with_edits.sh EXE WINE...
set -euo pipefail
exe=$1
shift
wine=("$@")
source "$(dirname "$0")/wine_lib.sh"
cp "$exe" "$work/vexlo-tool.exe"
start_xvfb
start_wine_program ./vexlo-tool.exe

make_an_edit 'x1'
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
sleep 2
window_visible || fail "the window closed over an edit that was not uploaded"
kill -0 "$app" 2>/dev/null || fail "the program ended over an edit that was not uploaded"

# The question's box is centred; "Close anyway" is its first button.
# Once the window has gone, Wine can take a few seconds more to end the process on a busy
# machine: a click then finds no window, which is no failure of its own.
for _ in $(seq 5); do
  window_visible || break
  xdotool mousemove --window "$win" 317 375 click 1 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$app" 2>/dev/null || break 2; sleep 0.1; done
done
wait_for_exit 10 || fail "\"Close anyway\" did not end the program"
[ "$code" = 0 ] || fail "exit code $code, expected 0"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: asked before closing over an edit; closed on \"Close anyway\" with exit code 0"
