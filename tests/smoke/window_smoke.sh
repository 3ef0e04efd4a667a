#!/usr/bin/env bash
# Opens the real window on a virtual X server and checks what the window system sees:
# title, inner size, minimum size, and the same at a 150 % display scale, with arguments
# on the command line that the program must ignore. Saves a
# screenshot of each into OUT_DIR.
#   window_smoke.sh EXE OUT_DIR
set -euo pipefail
exe=$1 out=$2
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"
# A folder of its own: a program started from the same folder by a test running beside this
# one would be the window this start brings up.
cp "$exe" "$work/vexlo-tool"

start_x() {  # start_x DPI → sets $display, $xvfb
  start_xvfb 1920x1400x24
  display=$DISPLAY xvfb=$xvfb_pid
  if [ "$1" != 96 ]; then echo "Xft.dpi: $1" | xrdb -nocpp -merge -; fi
}

check_at() {  # check_at DPI SCALE
  local dpi=$1 scale=$2 app win geo w h hints
  start_x "$dpi"
  fail_context="dpi $dpi"
  # Arguments are ignored: the program has no command line.
  start_program ./vexlo-tool --help --version >/dev/null
  # The size limits are set once the fonts are built; a sanitizer build takes a while.
  for _ in $(seq 200); do
    DISPLAY=$display xprop -id "$win" WM_NORMAL_HINTS 2>/dev/null | grep -q "minimum size" && break
    sleep 0.05
  done
  sleep 1  # let it draw a few frames
  geo=$(DISPLAY=$display xwininfo -id "$win")
  w=$(awk '/Width:/ {print $2}' <<<"$geo"); h=$(awk '/Height:/ {print $2}' <<<"$geo")
  local want_w want_h min_w min_h
  want_w=$(awk -v s="$scale" 'BEGIN{printf "%d", 960*s+0.5}'); want_h=$(awk -v s="$scale" 'BEGIN{printf "%d", 720*s+0.5}')
  min_w=$(awk -v s="$scale" 'BEGIN{printf "%d", 720*s+0.5}'); min_h=$(awk -v s="$scale" 'BEGIN{printf "%d", 540*s+0.5}')
  [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ] || fail "inner size ${w}x${h}, expected ${want_w}x${want_h} at dpi $dpi"
  hints=$(DISPLAY=$display xprop -id "$win" WM_NORMAL_HINTS)
  grep -q "program specified minimum size: $min_w by $min_h" <<<"$hints" || fail "minimum size hint: $hints"
  grep -q "program specified maximum size" <<<"$hints" && fail "a maximum size is set: $hints"
  DISPLAY=$display xprop -id "$win" WM_CLASS | grep -q '"Vexlo Tool", "Vexlo Tool"' || fail "WM_CLASS is not Vexlo Tool"
  DISPLAY=$display xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/window-$dpi.png"
  [ -s "$out/window-$dpi.png" ] || fail "no screenshot"
  kill -0 "$app" 2>/dev/null || fail "the program died"
  [ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
  kill "$app"; wait "$app" 2>/dev/null || true
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
  echo "ok: dpi $dpi → ${w}x${h}, minimum ${min_w}x${min_h}, screenshot $out/window-$dpi.png"
}

check_at 96 1
check_at 144 1.5
