#!/usr/bin/env bash
# The Windows build under Wine: closing the window (Alt+F4) over an edit that was not
# uploaded keeps the window and asks; "Close anyway" then ends the program with 0.
#   wine_close_with_edits.sh EXE WINE...
set -euo pipefail
exe=$1
shift
wine=("$@")
work=$(mktemp -d)
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/stderr.txt" ] && sed 's/^/  stderr: /' "$work/stderr.txt" >&2
  exit 1
}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; sleep 0.5; rm -rf "$work"; }
trap cleanup EXIT
cp "$exe" "$work/vexlo-tool.exe"

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
start_xvfb

(cd "$work" && exec "${wine[@]}" ./vexlo-tool.exe) >"$work/stdout.txt" 2>"$work/stderr.txt" &
app=$!
pids+=("$app")
win=""
for _ in $(seq 600); do
  win=$(xdotool search --onlyvisible --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.1
done
[ -n "$win" ] || fail "no visible window titled 'Vexlo Tool' within 60 s"
sleep 2  # the first frames: fonts and the software renderer
visible() { xdotool search --onlyvisible --name '^Vexlo Tool$' >/dev/null 2>&1; }

# At 100 %: the "Config Editor" tab, then the editor field; anything typed is an edit.
xdotool mousemove --window "$win" 180 12 click 1
sleep 1
xdotool mousemove --window "$win" 400 200 click 1
sleep 1
xdotool type --window "$win" 'x1'
sleep 1
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
sleep 2
visible || fail "the window closed over an edit that was not uploaded"
kill -0 "$app" 2>/dev/null || fail "the program ended over an edit that was not uploaded"

# The question's box is centred; "Close anyway" is its first button.
for _ in $(seq 5); do
  xdotool mousemove --window "$win" 317 375 click 1
  for _ in $(seq 20); do kill -0 "$app" 2>/dev/null || break 2; sleep 0.1; done
done
kill -0 "$app" 2>/dev/null && fail "\"Close anyway\" did not end the program"
code=0
wait "$app" || code=$?
[ "$code" = 0 ] || fail "exit code $code, expected 0"
[ -s "$work/stderr.txt" ] && { cat "$work/stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: asked before closing over an edit; closed on \"Close anyway\" with exit code 0"
