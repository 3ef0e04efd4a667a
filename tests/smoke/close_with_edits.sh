#!/usr/bin/env bash
# Closing the window over an edit that was not uploaded: the window stays and asks; "Keep
# editing" keeps it, and after a second close "Close anyway" ends the program with 0.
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

"$close_window" "$win"
sleep 1.5
alive || fail "the window closed over an edit that was not uploaded"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/close-edits-question.png"

# The box is centred: "Close anyway" and "Keep editing" side by side under the question.
xdotool mousemove --window "$win" 411 375 click 1  # Keep editing
sleep 1
"$close_window" "$win"
sleep 1.5
alive || fail "the window closed after \"Keep editing\" and a second close"
for _ in $(seq 5); do
  xdotool mousemove --window "$win" 317 375 click 1  # Close anyway
  for _ in $(seq 20); do alive || break 2; sleep 0.1; done
done
alive && fail "\"Close anyway\" did not close the window: see $out/close-edits-question.png"
wait_for_exit 10 || fail "the program still runs 10 s after its window closed"
[ "$code" = 0 ] || fail "exit code $code"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: asked before closing over an edit; closed on \"Close anyway\""
