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
# Alt+F4 through the keyboard focus, until the question is drawn where its answer goes.
window_shot "$work/before-question.pnm" || fail "the window went before the close"
asked() { wait_until 3 drawn_at close_anyway "$work/before-question.pnm"; }
for _ in 1 2 3 4 5; do
  to_window windowfocus --sync "$win" || true
  to_window key --clearmodifiers alt+F4 || break
  asked && break
done
kill -0 "$app" 2>/dev/null || fail "the program ended over an edit that was not uploaded"
window_visible || fail "the window closed over an edit that was not uploaded"
asked || fail "Alt+F4 never brought up the question"

# The box is centred; "Close anyway" is its first button. Wine may take seconds to end the
# program once its window has gone.
answer_to_end close_anyway "$work/before-question.pnm" 15 || fail "\"Close anyway\" did not end the program"
wait_for_exit 1 || fail "\"Close anyway\" did not end the program"
[ "$code" = 0 ] || fail "exit code $code, expected 0"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: asked before closing over an edit; closed on \"Close anyway\" with exit code 0"
