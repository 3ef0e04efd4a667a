#!/usr/bin/env bash
# The real window at its smallest, usual and a large size, at 100 % and 150 %, on every tab,
# without and then with the BOOT hint (and the long status message an extraction from a
# device that does not answer leaves): a screenshot of each into OUT_DIR, named
# layout-<scale>-<width>x<height>-<tab>-<hint|plain>.png. Tabs are changed with Ctrl+Tab, and
# each press must change the selected tab.
#   layout_sizes.sh EXE DEMO_DIR OUT_DIR
set -euo pipefail
exe=$1 demo=$2 out=$3
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"

mkdir -p "$work/bin" "$work/device"
cp "$exe" "$work/vexlo-tool"
for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$work/"; done
cp "$demo/bin/firmware.bin" "$work/bin/"
echo no-download-mode > "$work/device/fault"  # the device never answers: the hint comes up

tabs=(firmware filesystem config runs)
shot() { xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$1"; [ -s "$1" ] || fail "no screenshot $1"; }
# Ctrl+Tab held for a moment, as a hand presses it (a tap read whole is input_together.sh's).
ctrl_tab() { xdotool keydown ctrl keydown Tab; sleep 0.15; xdotool keyup Tab keyup ctrl; sleep 0.6; }
# The selected tab, read from the window: the one whose label has a blue background.
selected_tab() {
  local tab
  for tab in "${tabs[@]}"; do
    tab_selected "$tab" "$scale" && { echo "$tab"; return; }
  done
  echo none
}
# Ctrl+Tab until `want` is the selected tab; each press must change it.
go_to_tab() {
  local want=$1 now before
  for _ in 1 2 3 4; do
    now=$(selected_tab)
    [ "$now" = "$want" ] && return
    before=$now
    ctrl_tab
    [ "$(selected_tab)" != "$before" ] || { sleep 1; [ "$(selected_tab)" != "$before" ] || fail "Ctrl+Tab left $before selected"; }
  done
  [ "$(selected_tab)" = "$want" ] || fail "Ctrl+Tab never reached the $want tab"
}
tool_started() { pgrep -P "$app" >/dev/null; }
px() { awk -v v="$1" -v s="$2" 'BEGIN{printf "%d", v*s+0.5}'; }

run_at() {  # run_at DPI SCALE
  local dpi=$1 app kind w h size tab
  scale=$2
  start_xvfb 2560x1920x24
  [ "$dpi" = 96 ] || echo "Xft.dpi: $dpi" | xrdb -nocpp -merge -
  start_program ./vexlo-tool
  xdotool windowfocus "$win"
  sleep 0.3
  for kind in plain hint; do
    if [ "$kind" = hint ]; then
      # On the config editor: "⟳  Extract from device" (the toolbar's first button) at 960 × 720.
      xdotool windowsize "$win" "$(px 960 "$scale")" "$(px 720 "$scale")"
      go_to_tab config
      click_point extract_device 1 "$scale" || fail "the program ended"
      # The tool's attempt to connect and its exit, then the hint's frames.
      wait_until 5 tool_started || true
      wait_until 30 no_tool_running || fail "the extraction never ended"
      wait_until 10 picture_settled || fail "the window never came to rest"
    fi
    for size in 720x540 960x720 1600x1200; do
      w=$(px "${size%x*}" "$scale") h=$(px "${size#*x}" "$scale")
      xdotool windowsize "$win" "$w" "$h"
      hover_point nothing_top "$scale" || fail "the program ended"  # over nothing that reacts
      has_size() {
        local geo
        geo=$(xwininfo -id "$win") || return 1
        [ "$(awk '/Width:/ {print $2}' <<<"$geo")x$(awk '/Height:/ {print $2}' <<<"$geo")" = "$1" ]
      }
      wait_until 10 has_size "${w}x$h" || fail "the window did not take ${w}x$h"
      wait_until 10 picture_settled || fail "the window never came to rest at ${w}x$h"
      for tab in "${tabs[@]}"; do
        go_to_tab "$tab"
        shot "$out/layout-$scale-$size-$tab-$kind.png"
      done
    done
  done
  # The focus frame, moved with Tab alone.
  go_to_tab firmware
  for _ in 1 2 3; do xdotool keydown Tab; sleep 0.15; xdotool keyup Tab; sleep 0.3; done
  shot "$out/layout-$scale-focus-1.png"
  for _ in 1 2; do xdotool keydown Tab; sleep 0.15; xdotool keyup Tab; sleep 0.3; done
  shot "$out/layout-$scale-focus-2.png"
  kill -0 "$app" 2>/dev/null || fail "the program died"
  [ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
  kill "$app"; wait "$app" 2>/dev/null || true
  echo "ok: scale $scale, 3 sizes × 4 tabs × plain/hint in $out/layout-$scale-*.png"
}

run_at 96 1
# The second server: the first one goes with the first program.
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
pids=()
run_at 144 1.5
