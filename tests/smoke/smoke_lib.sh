# Shared by the window tests: sourced, not run. Expects `fail` and a `pids` array.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.sh"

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
  # Found is not yet mapped: a screenshot of a window that is not viewable fails (BadMatch).
  for _ in $(seq 200); do
    xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable' && break
    sleep 0.05
  done
  sleep 1
}
