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
fail() { echo "FAIL: $*" >&2; [ -s "${work:-/nonexistent}/stderr.txt" ] && sed 's/^/  stderr: /' "$work/stderr.txt" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in $(cat "$work/pids.txt" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/smoke_lib.sh"
cp "$exe" "$work/vexlo-tool"
cp "$child" "$work/update_firmware.exe"

start_xvfb
# The percentage gives the status bar its progress bar, which places Stop where the
# clicks below expect it.
(cd "$work" && VEXLO_CHILD_PLAN="out:working(10%) grandchild:60000:late sleep:60000" \
   VEXLO_CHILD_PID_FILE="$work/pids.txt" exec ./vexlo-tool) 2>"$work/stderr.txt" &
app=$!
pids+=("$app")
wait_for_window "$app"

# The Firmware tab's run button sits at (97, 173) of the window at 100 %.
for _ in $(seq 3); do
  xdotool mousemove --window "$win" 97 173 click 1
  for _ in $(seq 100); do [ "$(wc -l 2>/dev/null < "$work/pids.txt" || echo 0)" -ge 2 ] && break 2; sleep 0.05; done
done
[ "$(wc -l 2>/dev/null < "$work/pids.txt" || echo 0)" -ge 2 ] || fail "the click did not start the tool and its grandchild"

"$close_window" "$win" || fail "could not send the close request"
sleep 1
xdotool search --onlyvisible --name '^Vexlo Tool$' >/dev/null 2>&1 || fail "the close did not wait for the hung tool"

# "■  Stop" beside the progress in the status bar, then the confirmation's "Stop", at 100 %.
xdotool mousemove --window "$win" 502 708 click 1
sleep 1
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/stop-confirmation.png"
kill -0 "$app" 2>/dev/null || fail "the program ended before the confirmation"
xdotool mousemove --window "$win" 295 398 click 1
start=$(date +%s%N)
for _ in $(seq 500); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
end=$(date +%s%N)
kill -0 "$app" 2>/dev/null && fail "the program still runs 5 s after Stop"
code=0
wait "$app" || code=$?
[ "$code" = 0 ] || fail "exit code $code, expected 0"
for p in $(cat "$work/pids.txt"); do
  state=$(ps -o stat= -p "$p" 2>/dev/null || true)
  [ -z "$state" ] || [[ "$state" == Z* ]] || fail "process $p of the stopped tool lives on ($state)"
done
[ -s "$work/stderr.txt" ] && { cat "$work/stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: tool and grandchild stopped; from the click on Stop to the program's end $(( (end - start) / 1000000 )) ms"
