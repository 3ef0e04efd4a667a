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
source "$(dirname "$0")/wine_lib.sh"
start_xvfb
start_wine_program "$exe"

geo=$(xwininfo -id "$win")
w=$(awk '/Width:/ {print $2}' <<<"$geo"); h=$(awk '/Height:/ {print $2}' <<<"$geo")
[ "$w" = 960 ] && [ "$h" = 720 ] || fail "inner size ${w}x${h}, expected 960x720"

# Wait until the window shows more than a blank fill: a failed OpenGL context never gets
# this far.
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
hover_point nothing_mid || fail "the program ended"
to_window windowfocus --sync "$win" || true
for _ in $(seq 20); do
  to_window key --clearmodifiers alt+F4 || break
  wait_until 1 program_ended && break
done
wait_for_exit 1 || fail "the window did not close on Alt+F4"
[ "$code" = 0 ] || fail "exit code $code after closing the window, expected 0"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: window 'Vexlo Tool' ${w}x${h}, $colours colours drawn, closed with exit code 0; screenshot $shot"
