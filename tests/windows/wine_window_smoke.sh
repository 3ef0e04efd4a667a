#!/usr/bin/env bash
# The Windows executable under Wine on a virtual X server: its window "Vexlo Tool" appears
# with the 960 x 720 inner size, carries the program's icon for the title bar and the
# taskbar, draws with the renderer expected, draws anew when made larger, and closing it with Alt+F4 ends the process
# with code 0 and nothing on stderr. Saves a screenshot into OUT_DIR.
#   wine_window_smoke.sh EXE OUT_DIR RENDERER RESIZE_WINDOW WINE...
# RENDERER: direct3d11, or opengl3 for a run where Direct3D 11 cannot start (the test
# disables Wine's d3d11.dll for it).
set -euo pipefail
exe=$1 out=$2 renderer=$3 resize_window=$4
shift 4
wine=("$@")
mkdir -p "$out"
shot="$out/windows-window-$renderer.png"
source "$(dirname "$0")/wine_lib.sh"
start_xvfb
if [ "$renderer" = opengl3 ]; then
  start_wine_program "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}d3d11=" "$exe"
else
  start_wine_program "$exe"
fi

# Which renderer draws: Direct3D 11 keeps d3d11.dll loaded; a failed start unloads it.
modules=$(grep -o '[A-Za-z0-9_]*\.dll' "/proc/$app/maps" | tr 'A-Z' 'a-z' | sort -u)
case "$renderer" in
  direct3d11) grep -qx d3d11.dll <<<"$modules" && grep -qx d3dcompiler_47.dll <<<"$modules" \
                || fail "Direct3D 11 is not in use: loaded are $(tr '\n' ' ' <<<"$modules")" ;;
  opengl3) grep -qx d3d11.dll <<<"$modules" && fail "d3d11.dll is loaded, though it cannot start" ;;
  *) fail "unknown renderer $renderer" ;;
esac

# The window's icons as Wine hands them to the window manager: 32 x 32 and 16 x 16, and
# the 32 x 32 one mostly the program's blue (Wine's stand-in icon is not).
icons=$(xprop -id "$win" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //')
sizes=$(tr -d ' ' <<<"$icons" | tr ',' '\n' | awk '
  { v[NR] = $1 } END { i = 1; while (i < NR) { printf "%dx%d ", v[i], v[i+1]; i += 2 + v[i] * v[i+1] } }')
grep -q "32x32" <<<"$sizes" && grep -q "16x16" <<<"$sizes" || fail "window icons: '$sizes'"
blue=$(tr -d ' ' <<<"$icons" | tr ',' '\n' | awk '
  NR == 1 { w = $1 } NR == 2 { h = $1 }
  NR > 2 && NR <= 2 + w * h && w == 32 {
    a = int($1 / 16777216); r = int($1 / 65536) % 256; b = $1 % 256
    if (a == 255 && r < 96 && b > 176) n++ }
  END { print n + 0 }')
[ "$blue" -ge 400 ] || fail "the window's 32 x 32 icon is not the program's ($blue blue pixels)"

geo=$(xwininfo -id "$win")
w=$(awk '/Width:/ {print $2}' <<<"$geo"); h=$(awk '/Height:/ {print $2}' <<<"$geo")
[ "$w" = 960 ] && [ "$h" = 720 ] || fail "inner size ${w}x${h}, expected 960x720"

# Wait until the window shows more than a blank fill: a failed OpenGL context never gets
# this far.
colours=0
for _ in $(seq 60); do
  xwd -silent -id "$win" | xwdtopnm 2>/dev/null >"$out/windows-window-$renderer.ppm"
  colours=$(ppmhist -noheader "$out/windows-window-$renderer.ppm" 2>/dev/null | wc -l)
  [ "$colours" -ge 8 ] && break
  sleep 0.5
done
pnmtopng "$out/windows-window-$renderer.ppm" >"$shot" 2>/dev/null
rm -f "$out/windows-window-$renderer.ppm"
[ "$colours" -ge 8 ] || fail "the window shows only $colours colours: nothing was drawn (screenshot $shot)"

# A larger window is laid out anew, not the old frame stretched: the top left corner stays
# as it was and the status bar's "Clear log" button is drawn further right.
# (xwdtopnm's maxval follows the window's size: both crops go to 8 bits.)
corner() { pnmcut -left 0 -top 0 -width 300 -height 60 "$@" | pamdepth 255 | pamtopnm; }
xwd -silent -id "$win" | xwdtopnm 2>/dev/null >"$work/first.pnm"
corner "$work/first.pnm" >"$work/corner-before.pnm"
# Through Windows' own call, as a drag of the frame: an X client resizing a Wine window
# behind Wine's back leaves Wine's X11 driver out of step. Wine keeps windows within the
# screen of its desktop (1024 x 768 in scripts/test-windows): 1010 x 760 outside is about
# 1002 x 733 inside.
"${wine[@]}" "$resize_window" "Vexlo Tool" 1010 760 || fail "could not resize the window"
resized=""
for _ in $(seq 100); do
  geo=$(xwininfo -id "$win")
  if [ "$(awk '/Width:/ {print $2}' <<<"$geo")" -ge 1000 ] && [ "$(awk '/Height:/ {print $2}' <<<"$geo")" -ge 730 ]; then
    xwd -silent -id "$win" | xwdtopnm 2>/dev/null >"$work/resized.pnm"
    button=$(pnmcut -left 960 -top 600 -width 40 -height 130 "$work/resized.pnm" | ppmhist -noheader | wc -l)
    corner "$work/resized.pnm" >"$work/corner-after.pnm"
    if [ "$button" -ge 3 ] && cmp -s "$work/corner-before.pnm" "$work/corner-after.pnm"; then resized=yes; break; fi
  fi
  sleep 0.1
done
pnmtopng "$work/resized.pnm" >"$out/windows-window-$renderer-resized.png" 2>/dev/null || true
[ -n "$resized" ] || fail "not drawn anew when made larger (screenshot $out/windows-window-$renderer-resized.png)"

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
echo "ok: window 'Vexlo Tool' ${w}x${h}, $renderer, icons $sizes, $colours colours drawn, closed with exit code 0; screenshot $shot"
