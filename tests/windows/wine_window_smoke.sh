#!/usr/bin/env bash
# The Windows executable under Wine on a virtual X server: its window "Vexlo Tool" appears
# with the 960 x 720 inner size, OpenGL draws into it, and closing it with Alt+F4 ends the
# process with code 0 and nothing on stderr. Saves a screenshot into OUT_DIR.
#   wine_window_smoke.sh EXE OUT_DIR WINE...
set -euo pipefail
exe=$1 out=$2
shift 2
wine=("$@")
mkdir -p "$out"
shot="$out/windows-window.png"
errfile="$out/windows-stderr.txt"
fail() { echo "FAIL: $*" >&2; exit 1; }

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
start_xvfb

"${wine[@]}" "$exe" >/dev/null 2>"$errfile" &
app=$!
pids+=("$app")

# Wine's first window on a fresh display can take several seconds on a busy machine.
win=""
for _ in $(seq 600); do
  win=$(xdotool search --onlyvisible --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
  [ -n "$win" ] && break
  if ! kill -0 "$app" 2>/dev/null; then
    cat "$errfile" >&2
    # Wine's desktop process keeps the graphics driver it was started with for the
    # whole server session.
    grep -q "helper window" "$errfile" && echo "hint: this Wine server's desktop was started without a" \
      "display; scripts/test-windows avoids that (or run 'wineserver -k' and retry)" >&2
    fail "the program ended before its window appeared"
  fi
  sleep 0.1
done
[ -n "$win" ] || fail "no visible window titled 'Vexlo Tool' within 60 s"

geo=$(xwininfo -id "$win")
w=$(awk '/Width:/ {print $2}' <<<"$geo"); h=$(awk '/Height:/ {print $2}' <<<"$geo")
[ "$w" = 960 ] && [ "$h" = 720 ] || fail "inner size ${w}x${h}, expected 960x720"

# The first frames need the font atlas and the software renderer; wait until the window
# shows more than a blank fill. A failed OpenGL context never gets this far.
colours=0
for _ in $(seq 60); do
  xwd -silent -id "$win" | xwdtopnm 2>/dev/null >"$out/windows-window.ppm"
  colours=$(ppmhist -noheader "$out/windows-window.ppm" 2>/dev/null | wc -l)
  [ "$colours" -ge 8 ] && break
  sleep 0.5
done
pnmtopng "$out/windows-window.ppm" >"$shot" 2>/dev/null
rm -f "$out/windows-window.ppm"
[ "$colours" -ge 8 ] || fail "the window shows only $colours colours: nothing was drawn (screenshot $shot)"

# Alt+F4 reaches the window through the keyboard focus, as a user's would.
xdotool mousemove --window "$win" 200 200
xdotool windowfocus --sync "$win" 2>/dev/null || true
for _ in $(seq 20); do
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 10); do kill -0 "$app" 2>/dev/null || break 2; sleep 0.1; done
done
kill -0 "$app" 2>/dev/null && fail "the window did not close on Alt+F4"
code=0
wait "$app" || code=$?
[ "$code" = 0 ] || { cat "$errfile" >&2; fail "exit code $code after closing the window, expected 0"; }
[ -s "$errfile" ] && { cat "$errfile" >&2; fail "the program wrote to stderr"; }
echo "ok: window 'Vexlo Tool' ${w}x${h}, $colours colours drawn, closed with exit code 0; screenshot $shot"
