#!/usr/bin/env bash
# A job's end asks the window manager for attention while the window is behind another
# program's (the keyboard elsewhere), and not while it is in front. A stand-in window
# manager announces the hints and records the requests; the tool is runner_child under the
# name update_firmware.exe, failing after a moment.
#   attention_when_behind.sh EXE RUNNER_CHILD ATTENTION_WM
set -euo pipefail
exe=$1 child=$2 wm=$3
source "$(dirname "$0")/smoke_lib.sh"
cp "$exe" "$work/vexlo-tool"
cp "$child" "$work/update_firmware.exe"

start_xvfb
"$wm" >"$work/wm.txt" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -qsx ready "$work/wm.txt" && break; sleep 0.05; done
grep -qsx ready "$work/wm.txt" || fail "the stand-in window manager did not start"
start_program VEXLO_CHILD_PLAN="sleep:1500 exit:2" VEXLO_CHILD_PID_FILE="$work/pids.txt" ./vexlo-tool

# Another client's window beside it takes the keyboard.
xlogo -geometry 100x100+1100+0 &
pids+=($!)
other=""
for _ in $(seq 200); do
  other=$(xdotool search --name '^xlogo$' 2>/dev/null | head -n 1) || true
  [ -n "$other" ] && xwininfo -id "$other" 2>/dev/null | grep -q 'Map State: IsViewable' && break
  sleep 0.05
done
[ -n "$other" ] || fail "no other window"

runs() { wc -l 2>/dev/null < "$work/pids.txt" || echo 0; }
tool_gone() { ! pgrep -f "$work/update_firmware.exe" >/dev/null; }
asked() { grep -c "^state $(printf '0x%x' "$win") 1 _NET_WM_STATE_DEMANDS_ATTENTION$" "$work/wm.txt" || true; }

xdotool windowfocus --sync "$other"
one_run() { [ "$(runs)" -ge 1 ]; }
click_run one_run
xdotool windowfocus --sync "$other"  # the click's frames leave it as it was; to be sure
for _ in $(seq 200); do [ "$(asked)" -ge 1 ] && break; sleep 0.05; done
[ "$(asked)" = 1 ] || fail "no request for attention after the job ended behind another window: $(cat "$work/wm.txt")"
echo "ok: the window asked for attention when its job ended behind another window"

# In front, with the keyboard: the end passes without a request.
xdotool windowfocus --sync "$win"
two_runs() { [ "$(runs)" -ge 2 ]; }
click_run two_runs
for _ in $(seq 200); do tool_gone && break; sleep 0.05; done
tool_gone || fail "the second run did not end"
# The exit line is taken in the next frames; the log pane's last line says so.
for _ in $(seq 40); do [ "$(asked)" != 1 ] && break; sleep 0.05; done
[ "$(asked)" = 1 ] || fail "a request for attention although the window was in front: $(cat "$work/wm.txt")"
echo "ok: no request while the window was in front"
