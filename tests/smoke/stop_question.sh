#!/usr/bin/env bash
# The Stop question from the real window while a flasher runs, answered every way that
# keeps it running: Escape, a click on "Keep running", and Enter (the safe answer has the
# focus). "■  Stop" is clicked at one point before the tool has said how far it is and
# after, as an operator aiming at it while the progress comes does. Then the tool is let go
# and ends by itself: it was never stopped.
#   stop_question.sh EXE RUNNER_CHILD OUT_DIR
set -euo pipefail
exe=$1 child=$2 out=$3
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"
cp "$exe" "$work/vexlo-tool"
cp "$child" "$work/update_firmware.exe"
let_the_tool_go() { touch "$work/progress" "$work/go"; }
cleanup_first+=(let_the_tool_go)

start_xvfb
# Silent until told, then a progress line as a flasher writes it, then the end once told.
start_program VEXLO_CHILD_PLAN="await:$work/progress out:Writing\x20at\x200x00010000...\x20(10\x20%) await:$work/go out:\r\x20(100\x20%)\nHash\x20of\x20data\x20verified.\n" \
  ./vexlo-tool
tool_running() { pgrep -P "$app" >/dev/null; }
window_shot "$work/idle.pnm" || fail "the window went"
click_run tool_running
wait_until 10 drawn_at stop_running "$work/idle.pnm" || fail "no Stop while the tool runs"

# ask POINT: a click on Stop at POINT until the question is drawn; $work/asked.pnm is the
# window before it.
ask() {
  window_shot "$work/asked.pnm" || fail "the window went"
  for _ in 1 2 3; do
    click_point "$1" || fail "the window went before Stop"
    wait_until 5 drawn_at stop_confirm "$work/asked.pnm" && return 0
  done
  fail "Stop at $1 asked nothing"
}
# answered HOW: the question has gone and the tool runs on.
answered() {
  wait_until 5 as_before_at stop_confirm "$work/asked.pnm" || fail "the question stayed after $1"
  tool_running || fail "$1 stopped the tool"
}

# Before any progress: Escape keeps it running.
ask stop_running
to_window key --window "$win" Escape || fail "the window went"
answered Escape

# The progress comes: Stop is where it was.
window_shot "$work/before-progress.pnm" || fail "the window went"
touch "$work/progress"
wait_until 10 drawn_at progress_bar "$work/before-progress.pnm" || fail "the progress never showed"
ask stop_with_progress
window_shot "$work/question.pnm" && pnmtopng "$work/question.pnm" >"$out/stop-question-progress.png"
click_point keep_running || fail "the window went"
answered "Keep running"

# Enter takes the answer with the focus, which keeps the tool running.
ask stop_with_progress
to_window key --window "$win" Return || fail "the window went"
answered Enter

touch "$work/go"
wait_until 10 no_tool_running || fail "the tool did not end when let go"
window_there || fail "the program ended with the tool"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: Escape, Keep running and Enter each kept the flash running; Stop stayed in its place"
