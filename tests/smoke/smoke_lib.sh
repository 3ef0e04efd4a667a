# Shared by the window tests: sourced, not run. Expects `fail` and a `pids` array.

# start_xvfb [SCREEN]: a virtual X server of our own (it picks a free display itself), its
# screen 1280x900x24 unless given; exports DISPLAY.
start_xvfb() {
  local fifo number screen=${1:-1280x900x24}
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vexlo-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  read -r -t 30 number <"$fifo" || { rm -f "$fifo"; fail "Xvfb did not start"; }
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# wait_for_window APP_PID: sets $win to the "Vexlo Tool" window once it is there, then lets
# the program draw for a second.
wait_for_window() {
  local app=$1
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.05
  done
  [ -n "$win" ] || fail "no window"
  sleep 1
}
