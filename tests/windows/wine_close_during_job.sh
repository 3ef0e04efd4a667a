#!/usr/bin/env bash
# The Windows build under Wine: closing the window (Alt+F4) while a tool runs keeps the
# window, saying what it waits for, and the program keeps reading the tool's output, so the
# tool's later writes (more than a pipe holds, on both streams) succeed; after the tool's
# exit line the window closes itself and the program ends with 0. The tool is
# late_writer.exe under the name update_firmware.exe, started by a click on the Firmware
# tab's run button; it writes only once told to.
#   wine_close_during_job.sh EXE LATE_WRITER WINE...
set -euo pipefail
exe=$1 writer=$2
shift 2
wine=("$@")
work=$(mktemp -d)
rec="$work/rec"
# On failure: what the tool recorded, what the program printed, and the Wine processes
# with their state (a program that crashed sits frozen under Wine's debugger).
fail() {
  echo "FAIL: $*" >&2
  [ -f "$rec/record.txt" ] && sed 's/^/  record: /' "$rec/record.txt" >&2
  [ -s "$work/stderr.txt" ] && sed 's/^/  stderr: /' "$work/stderr.txt" >&2
  # Wine's debugger writes the backtrace of a crash to the program's standard output.
  [ -s "$work/stdout.txt" ] && sed 's/^/  stdout: /' "$work/stdout.txt" >&2
  ps -eo pid,ppid,stat,etime,wchan:24,args | grep -iE 'wine|\.exe' | grep -v grep | sed 's/^/  ps: /' >&2 || true
  exit 1
}
pids=()
# A tool still waiting is let go first: with the program gone its writes end it at once.
cleanup() { touch "$rec/go" 2>/dev/null || true; for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; sleep 0.5; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$rec"
cp "$exe" "$work/vexlo-tool.exe"
cp "$writer" "$work/update_firmware.exe"

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
start_xvfb

# Wine hands the environment on; the tool sees our folder through drive Z:.
(cd "$work" && VEXLO_LATE_WRITER_DIR="Z:$rec" exec "${wine[@]}" ./vexlo-tool.exe) >"$work/stdout.txt" 2>"$work/stderr.txt" &
app=$!
pids+=("$app")
win=""
for _ in $(seq 600); do
  win=$(xdotool search --onlyvisible --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || { cat "$work/stderr.txt" >&2; fail "the program ended before its window appeared"; }
  sleep 0.1
done
[ -n "$win" ] || fail "no visible window titled 'Vexlo Tool' within 60 s"
sleep 2  # the first frames: fonts and the software renderer

# The Firmware tab's run button sits at (97, 173) of the window at 100 %.
for _ in $(seq 5); do
  xdotool mousemove --window "$win" 97 173 click 1
  for _ in $(seq 100); do grep -qx started "$rec/record.txt" 2>/dev/null && break 2; sleep 0.1; done
done
grep -qx started "$rec/record.txt" 2>/dev/null || fail "the click did not start the tool"

# Alt+F4 has arrived when the status bar changes ("Running: …" becomes "Closing when …").
status_bar() { xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmcut -top 690 -bottom -1; }
sleep 1
status_bar > "$work/running-bar.pnm"
xdotool windowfocus --sync "$win" 2>/dev/null || true
closing=0
for _ in $(seq 20); do
  xdotool key --clearmodifiers alt+F4
  sleep 1
  status_bar > "$work/bar.pnm"
  cmp -s "$work/running-bar.pnm" "$work/bar.pnm" || { closing=1; break; }
done
[ "$closing" = 1 ] || fail "Alt+F4 never reached the window"
kill -0 "$app" 2>/dev/null || fail "the program ended while its tool was still running"
xdotool search --onlyvisible --name '^Vexlo Tool$' >/dev/null 2>&1 || fail "the window went while the tool still ran"

touch "$rec/go"
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program is still running 60 s after its tool was told to finish"
code=0
wait "$app" || code=$?
[ "$code" = 0 ] || fail "exit code $code, expected 0"
grep -qx done "$rec/record.txt" || fail "the tool never finished"
grep -qE '^stdout ok [0-9]+$' "$rec/record.txt" || fail "the tool's writes to stdout failed"
grep -qE '^stderr ok [0-9]+$' "$rec/record.txt" || fail "the tool's writes to stderr failed"
[ -s "$work/stderr.txt" ] && { cat "$work/stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: the window stayed until the tool had finished; the tool wrote $(sed -n 's/^stdout ok //p' "$rec/record.txt") + $(sed -n 's/^stderr ok //p' "$rec/record.txt") bytes afterwards and finished; exit code 0"
