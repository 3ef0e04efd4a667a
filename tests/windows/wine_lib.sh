# Shared by the tests of the Windows build's window under Wine: sourced, not run, after
# `set -euo pipefail` and after the script has set `wine` (an array: the Wine command).
# Everything of the native window tests' library (tests/smoke/smoke_lib.sh: $work, pids,
# fail, click_run, wait_for_exit), with what Wine needs besides.

source "$(dirname "${BASH_SOURCE[0]}")/../smoke/smoke_lib.sh"

# Wine keeps files open for a moment after a program has gone.
cleanup_settle=0.5
click_wait=10

# What a failure report adds: Wine's debugger writes the backtrace of a crash to the
# program's standard output, and a program that crashed sits frozen under it.
wine_state() {
  [ ! -s "$work/stdout.txt" ] || sed 's/^/  stdout: /' "$work/stdout.txt"
  ps -eo pid,ppid,stat,etime,args | grep -iE 'wine|\.exe' | grep -v grep | sed 's/^/  ps: /' || true
}
fail_details+=(wine_state)

# start_wine_program [VAR=VALUE...] PROGRAM: starts PROGRAM (a path, or ./NAME in $work)
# under Wine in $work with those variables added, its output in $work/stdout.txt and
# $work/stderr.txt; sets $app (added to pids) and, once its window is visible, $win. Then
# gives the first frames, which need the fonts and the software renderer, two seconds.
start_wine_program() {
  local vars=()
  while [[ $1 == *=* ]]; do vars+=("$1"); shift; done
  (cd "$work" && exec env "${vars[@]}" "${wine[@]}" "$1") >"$work/stdout.txt" 2>"$work/stderr.txt" &
  app=$!
  pids+=("$app")
  win=""
  # Wine's first window on a fresh display can take several seconds on a busy machine.
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    if ! kill -0 "$app" 2>/dev/null; then
      # Wine's desktop process keeps the graphics driver it was started with for the
      # whole server session.
      grep -qs "helper window" "$work/stderr.txt" && echo "hint: this Wine server's desktop was started without a" \
        "display; scripts/test-windows avoids that (or run 'wineserver -k' and retry)" >&2
      fail "the program ended before its window appeared"
    fi
    sleep 0.1
  done
  [ -n "$win" ] || fail "no visible window titled 'Vexlo Tool' within 60 s"
  sleep 2
}

# close_while_running: Alt+F4 through the keyboard focus, as a user's would, until it has
# arrived, which shows as a change of the status bar ("Running: …" becomes "Closing when
# …"); then the program and its window must still be there.
close_while_running() {
  settled_status_bar
  to_window windowfocus --sync "$win" || true
  for _ in $(seq 10); do
    to_window key --clearmodifiers alt+F4 || fail "the program ended while its tool was still running"
    if wait_until 2 status_changed; then
      kill -0 "$app" 2>/dev/null || fail "the program ended while its tool was still running"
      window_visible || fail "the window went while the tool still ran"
      return 0
    fi
  done
  fail "Alt+F4 never reached the window"
}
