#!/usr/bin/env bash
# The Windows build under Wine, one window per distribution folder: while a probe window
# of another program holds the foreground, a second start from the same folder ends with
# 0, and the probe then reads back the foreground as the first window (Wine moves no X
# window for it, so what counts is the system's own answer); a start from another folder
# opens a window of its own.
#   wine_one_window_per_folder.sh EXE FOREGROUND_PROBE WINE...
set -euo pipefail
exe=$1 probe=$2
shift 2
wine=("$@")
source "$(dirname "$0")/wine_lib.sh"
cp "$exe" "$work/vexlo-tool.exe"
cp "$probe" "$work/foreground_probe.exe"
mkdir "$work/other"
cp "$exe" "$work/other/vexlo-tool.exe"

start_xvfb
start_wine_program ./vexlo-tool.exe
first=$app

(cd "$work" && exec "${wine[@]}" ./foreground_probe.exe go) >"$work/probe.txt" 2>"$work/probe-err.txt" &
probe_pid=$!
pids+=("$probe_pid")
# Its lines, without the CR of Windows text output.
probe_said() { tr -d '\r' <"$work/probe.txt" 2>/dev/null | grep -qx "$1"; }
for _ in $(seq 600); do probe_said 'before=.*' && break; sleep 0.1; done
probe_said 'before=Foreground probe' || fail "the probe did not take the foreground: $(cat "$work/probe.txt")"

(cd "$work" && exec "${wine[@]}" ./vexlo-tool.exe) >"$work/stdout2.txt" 2>"$work/stderr2.txt" &
second=$!
pids+=("$second")
wait_for_exit 30 "$second" || fail "the second start still runs after 30 s"
[ "$code" = 0 ] || fail "the second start ended with $code, expected 0"
[ -s "$work/stderr2.txt" ] && fail "the second start wrote: $(cat "$work/stderr2.txt")"
kill -0 "$first" 2>/dev/null || fail "the first program has gone"
[ "$(xdotool search --onlyvisible --name '^Vexlo Tool$' | wc -l)" = 1 ] || fail "more than one window"
touch "$work/go"
for _ in $(seq 300); do probe_said 'after=.*' && break; sleep 0.1; done
probe_said 'after=Vexlo Tool' || fail "the first window did not take the foreground: $(cat "$work/probe.txt")"
echo "ok: the second start ended with 0 and the first window took the foreground"

(cd "$work/other" && exec "${wine[@]}" ./vexlo-tool.exe) >"$work/stdout3.txt" 2>"$work/stderr3.txt" &
elsewhere=$!
pids+=("$elsewhere")
for _ in $(seq 600); do
  [ "$(xdotool search --onlyvisible --name '^Vexlo Tool$' 2>/dev/null | wc -l)" = 2 ] && break
  kill -0 "$elsewhere" 2>/dev/null || fail "the start from another folder ended"
  sleep 0.1
done
[ "$(xdotool search --onlyvisible --name '^Vexlo Tool$' | wc -l)" = 2 ] || fail "no window for the other folder"
echo "ok: a start from another folder opened its own window"
