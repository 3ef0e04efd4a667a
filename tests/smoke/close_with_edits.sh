#!/usr/bin/env bash
# Closing the window over an edit that was not uploaded: the window stays and asks; "Keep
# editing" keeps it, and after a second close "Close anyway" ends the program with 0. Keys
# typed just before a close and taken together with it are an edit that it asks about too.
# Saves the screenshot of the question into OUT_DIR.
#   close_with_edits.sh EXE CLOSE_WINDOW OUT_DIR
set -euo pipefail
exe=$1 close_window=$2 out=$3
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"

cp "$exe" "$work/vexlo-tool"
start_xvfb
start_program ./vexlo-tool
alive() { kill -0 "$app" 2>/dev/null; }

make_an_edit '{}'

# ask_to_close: a close, then the question drawn where its answers go.
ask_to_close() {
  window_shot "$work/before-question.pnm" || fail "the window went before the close"
  "$close_window" "$win"
  wait_until 10 drawn_at close_anyway "$work/before-question.pnm" && return 0
  alive || fail "the window closed over an edit that was not uploaded"
  fail "no question was drawn 10 s after the close"
}
ask_to_close
window_shot "$work/question.pnm" || fail "the window went"
pnmtopng "$work/question.pnm" > "$out/close-edits-question.png"

# The box is centred: "Close anyway" and "Keep editing" side by side under the question.
click_point keep_editing || fail "the program ended on \"Keep editing\""
# Gone is told from the question's own picture: what shows there instead may have changed
# since the picture before the close (an edit drawn late).
wait_until 10 drawn_at close_anyway "$work/question.pnm" ||
  fail "the question stayed after \"Keep editing\""
alive || fail "the window closed on \"Keep editing\""
ask_to_close
answer_to_end close_anyway "$work/before-question.pnm" 10 ||
  fail "\"Close anyway\" did not close the window: see $out/close-edits-question.png"
wait_for_exit 10 || fail "the program still runs 10 s after its window closed"
[ "$code" = 0 ] || fail "exit code $code"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: asked before closing over an edit; closed on \"Close anyway\""

# The keys and the close reach the program in one batch: they are sent while it is stopped.
start_program ./vexlo-tool
focus_editor
window_shot "$work/before-question.pnm" || fail "the window went before the close"
kill -STOP "$app"
xdotool type --window "$win" 'x' || { kill -CONT "$app"; fail "the key could not be sent"; }
"$close_window" "$win" || { kill -CONT "$app"; fail "the close could not be sent"; }
kill -CONT "$app"
wait_until 10 drawn_at close_anyway "$work/before-question.pnm" || {
  alive || fail "the window closed over a key typed just before the close"
  fail "no question was drawn 10 s after a close that came with a key"
}
answer_to_end close_anyway "$work/before-question.pnm" 10 || fail "\"Close anyway\" did not close the window"
wait_for_exit 10 || fail "the program still runs 10 s after its window closed"
[ "$code" = 0 ] || fail "exit code $code"
echo "ok: a key typed just before the close, taken with it, is an edit the close asks about"
