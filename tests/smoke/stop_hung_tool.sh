#!/usr/bin/env bash
# Stop from the real window against a hung tool: runner_child under the name
# update_firmware.exe starts a grandchild that holds both of its pipes, and both sleep. The
# window is closed first (it stays, waiting for the tool); then "■  Stop" and the
# confirmation's "Stop" are clicked. Both processes must be gone, and the window, which
# closes itself after the exit line, gone with the program's exit code 0, within 5 s of
# the click. Prints the time from the click to the program's end.
#   stop_hung_tool.sh EXE RUNNER_CHILD CLOSE_WINDOW OUT_DIR
set -euo pipefail
exe=$1 child=$2 close_window=$3 out=$4
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"
# Whatever a failed stop left of the tool, by the ids it recorded.
end_the_tool() { for p in $(cat "$work/pids.txt" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done; }
cleanup_first+=(end_the_tool)
cp "$exe" "$work/vexlo-tool"
cp "$child" "$work/update_firmware.exe"

start_xvfb
# A tool that says how far it is, as a flasher does: Stop sits before the progress.
start_program VEXLO_CHILD_PLAN="out:working(10%) grandchild:60000:late sleep:60000" \
  VEXLO_CHILD_PID_FILE="$work/pids.txt" ./vexlo-tool
two_pids() { [ "$(wc -l 2>/dev/null < "$work/pids.txt" || echo 0)" -ge 2 ]; }
click_run two_pids

window_shot "$work/running.pnm" || fail "the window went"
"$close_window" "$win" || fail "could not send the close request"
# The status bar says what the close waits for, which moves "■  Stop" to its point.
wait_until 10 drawn_at stop_button "$work/running.pnm" || fail "the close never reached the window"
window_visible || fail "the close did not wait for the hung tool"
# "■  Stop" after the close's status text, then the confirmation's "Stop", once drawn.
window_shot "$work/before-question.pnm" || fail "the window went"
click_point stop_button || fail "the program ended before Stop"
wait_until 10 drawn_at stop_confirm "$work/before-question.pnm" || fail "Stop asked nothing"
window_shot "$work/question.pnm" && pnmtopng "$work/question.pnm" > "$out/stop-confirmation.png"
click_point stop_confirm || fail "the program ended before the confirmation"
start=$(date +%s%N)
wait_for_exit 5 || fail "the program still runs 5 s after Stop"
end=$(date +%s%N)
[ "$code" = 0 ] || fail "exit code $code, expected 0"
for p in $(cat "$work/pids.txt"); do
  state=$(ps -o stat= -p "$p" 2>/dev/null || true)
  [ -z "$state" ] || [[ "$state" == Z* ]] || fail "process $p of the stopped tool lives on ($state)"
done
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: tool and grandchild stopped; from the click on Stop to the program's end $(( (end - start) / 1000000 )) ms"
