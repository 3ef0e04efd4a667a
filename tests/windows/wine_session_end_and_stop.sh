#!/usr/bin/env bash
# The Windows build under Wine, two parts:
# 1. A logoff asked while a tool runs is refused (WM_QUERYENDSESSION answers FALSE) and
#    allowed again once the tool has ended. The tool is late_writer.exe under the name
#    update_firmware.exe. Where the system can tell, the block reason names the tool. A
#    session that ends all the same (WM_ENDSESSION) during a second run waits for the tool,
#    whose later writes all succeed, and then the program ends with 0.
# 2. Stop against a hung tool: runner_child.exe under the name update_firmware.exe starts a
#    grandchild that holds both of its pipes, and both sleep. The window is closed with
#    Alt+F4 (it stays, waiting for the tool); then "■  Stop" and the confirmation's "Stop"
#    are clicked. Both processes must be gone, and the program, whose window closes itself
#    after the exit line, ended with code 0, within 5 s of the click. Prints that time.
# Saves screenshots into OUT_DIR.
#   wine_session_end_and_stop.sh EXE LATE_WRITER RUNNER_CHILD QUERY_END_SESSION OUT_DIR WINE...
set -euo pipefail
exe=$1 writer=$2 child=$3 query=$4 out=$5
shift 5
wine=("$@")
mkdir -p "$out"
source "$(dirname "$0")/wine_lib.sh"
# Wine shows a Windows process by its Windows path (Z:\tmp\...): the folder's name finds the
# tool's processes either way.
tool_pattern="$(basename "$work").update_firmware\.exe"
late_writer_folder
# Whatever a failed stop left of the hung tool, by the path only this test uses.
end_the_tool() { pkill -f "$tool_pattern"; }
cleanup_first+=(end_the_tool)
cp "$exe" "$work/vexlo-tool.exe"
cp "$query" "$work/query_end_session.exe"

start_xvfb
ask() { (cd "$work" && "${wine[@]}" ./query_end_session.exe) 2>/dev/null | tr -d '\r'; }

# --- 1. the session's end ---------------------------------------------------------------
cp "$writer" "$work/update_firmware.exe"
start_wine_program VEXLO_LATE_WRITER_DIR="Z:$rec" ./vexlo-tool.exe
[ "$(ask | head -n 1)" = answer=1 ] || fail "a logoff was refused with no tool running"
click_run grep -qsx started "$rec/record.txt"
answer=$(ask)
grep -qx answer=0 <<<"$answer" || fail "a logoff was allowed while the tool ran: $answer"
if ! grep -qx 'reason?' <<<"$answer"; then
  grep -qx 'reason=update_firmware.exe is writing to the device' <<<"$answer" || fail "block reason: $answer"
else
  echo "note: this system cannot report the block reason (no ShutdownBlockReasonQuery)"
fi
touch "$rec/go"
for _ in $(seq 300); do grep -qx done "$rec/record.txt" && break; sleep 0.1; done
# Allowed again once the frame with the exit line has been drawn.
allowed() { answer=$(ask); grep -qx answer=1 <<<"$answer"; }
wait_until 20 allowed || fail "a logoff was still refused after the tool had ended: $answer"
grep -qxE 'reason=|reason\?' <<<"$answer" || fail "a block reason stayed after the tool had ended: $answer"
rm "$rec/go"
two_starts() { [ "$(grep -c '^started$' "$rec/record.txt")" -ge 2 ]; }
click_run two_starts
(cd "$work" && "${wine[@]}" ./query_end_session.exe end) || fail "could not post WM_ENDSESSION"
sleep 2
kill -0 "$app" 2>/dev/null || fail "the session's end did not wait for the tool"
touch "$rec/go"
wait_for_exit 60 || fail "the program still runs 60 s after its tool was told to finish"
[ "$code" = 0 ] || fail "exit code $code after the session's end, expected 0"
[ "$(grep -c '^done$' "$rec/record.txt")" = 2 ] || fail "the tool did not finish its second run"
[ "$(grep -cE '^(stdout|stderr) ok [0-9]+$' "$rec/record.txt")" = 4 ] || fail "the tool's writes failed"
echo "ok: logoff refused while update_firmware.exe ran, allowed after; a forced end waited for the tool"

# --- 2. Stop -------------------------------------------------------------------------------
cp "$child" "$work/update_firmware.exe"
rm -f "$work/pids.txt"
# A tool that says how far it is, as a flasher does: Stop sits before the progress.
start_wine_program VEXLO_CHILD_PLAN="out:working(10%) grandchild:60000:late sleep:60000" \
  VEXLO_CHILD_PID_FILE="Z:$work/pids.txt" ./vexlo-tool.exe
two_pids() { [ "$(wc -l 2>/dev/null < "$work/pids.txt" || echo 0)" -ge 2 ]; }
click_run two_pids
close_while_running

# "■  Stop" after the close's status text, then the confirmation's "Stop", once drawn.
window_shot "$work/before-question.pnm" || fail "the window went"
click_point stop_button || fail "the program ended before Stop"
wait_until 10 drawn_at stop_confirm "$work/before-question.pnm" || fail "Stop asked nothing"
window_shot "$work/question.pnm" && pnmtopng "$work/question.pnm" > "$out/windows-stop-confirmation.png"
click_point stop_confirm || fail "the program ended before the confirmation"
start=$(date +%s%N)
wait_for_exit 5 || fail "the program still runs 5 s after Stop (see $out/windows-stop-confirmation.png)"
end=$(date +%s%N)
[ "$code" = 0 ] || fail "exit code $code, expected 0"
sleep 0.5
pgrep -f "$tool_pattern" >/dev/null && fail "a process of the stopped tool lives on"
echo "ok: tool and grandchild stopped; from the click on Stop to the program's end $(( (end - start) / 1000000 )) ms"
