#!/usr/bin/env bash
# Input the window reads in one go, as a busy program or a quick hand gives it: sent while
# the program is stopped, it all arrives together. A Ctrl+Tab tap changes the tab, and a
# click (pointer move, press and release) followed by a move away selects the tab clicked.
#   input_together.sh EXE
set -euo pipefail
exe=$1
source "$(dirname "$0")/smoke_lib.sh"

cp "$exe" "$work/vexlo-tool"
start_xvfb
start_program ./vexlo-tool

# together XDOTOOL_ARGS...: the input sent while the program is stopped.
together() {
  kill -STOP "$app"
  xdotool "$@" || { kill -CONT "$app"; fail "xdotool $* failed"; }
  kill -CONT "$app"
}

hover_point nothing_top || fail "the window went"
wait_until 10 tab_selected firmware || fail "the Firmware tab is not the first one shown"
together key --window "$win" ctrl+Tab
wait_until 10 tab_selected filesystem || fail "a Ctrl+Tab read whole did not move to the Filesystem tab"
echo "ok: a Ctrl+Tab read whole changes the tab"

# The click, and the pointer moved away after it, in one batch: the click is taken where
# it was made.
read -r x y <<<"$(point tab_config)"
read -r away_x away_y <<<"$(point nothing_top)"
together mousemove --window "$win" "$x" "$y" click 1 mousemove --window "$win" "$away_x" "$away_y"
wait_until 10 tab_selected config || fail "a click read whole did not select the Config Editor tab"
echo "ok: a click read whole, with the move after it, selects the tab it was made on"
