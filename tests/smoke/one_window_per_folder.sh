#!/usr/bin/env bash
# One window per distribution folder, in the real window under Xvfb: with another
# program's window over the first one and holding the keyboard, a second start from the
# same folder ends with 0 and leaves the first window on top with the keyboard; a start
# from another folder opens a window of its own; and a first program killed outright does
# not keep the next start from opening its window.
#   one_window_per_folder.sh EXE
set -euo pipefail
exe=$1
source "$(dirname "$0")/smoke_lib.sh"
cp "$exe" "$work/vexlo-tool"
mkdir "$work/other"
cp "$exe" "$work/other/vexlo-tool"

start_xvfb
start_program ./vexlo-tool
first=$app first_win=$win

# Another client's window over the whole of it, with the keyboard.
xlogo -geometry 1200x900+0+0 &
pids+=($!)
cover=""
for _ in $(seq 200); do
  cover=$(xdotool search --name '^xlogo$' 2>/dev/null | head -n 1) || true
  [ -n "$cover" ] && xwininfo -id "$cover" 2>/dev/null | grep -q 'Map State: IsViewable' && break
  sleep 0.05
done
[ -n "$cover" ] || fail "no covering window"
xdotool windowfocus --sync "$cover"
# The top-level windows from the bottom of the stack to its top.
stack() { xwininfo -root -children | awk '/^ +0x[0-9a-f]+ /{print $1}' | tac; }
on_top() { [ "$(printf '%d' "$(stack | tail -n 1)")" = "$1" ]; }
on_top "$cover" || fail "the covering window is not on top"
[ "$(xdotool getwindowfocus)" = "$cover" ] || fail "the covering window does not have the keyboard"

(cd "$work" && exec ./vexlo-tool) 2>"$work/stderr2.txt" &
second=$!
pids+=("$second")
wait_for_exit 15 "$second" || fail "the second start still runs after 15 s"
[ "$code" = 0 ] || fail "the second start ended with $code, expected 0"
[ -s "$work/stderr2.txt" ] && fail "the second start wrote: $(cat "$work/stderr2.txt")"
kill -0 "$first" 2>/dev/null || fail "the first program has gone"
[ "$(xdotool search --name '^Vexlo Tool$' | wc -l)" = 1 ] || fail "more than one window"
# The second start waits for the first to answer, so this holds at once.
on_top "$first_win" || fail "the first window was not raised: $(stack | tr '\n' ' ')"
[ "$(xdotool getwindowfocus)" = "$first_win" ] || fail "the first window did not take the keyboard"
echo "ok: the second start ended with 0 and the first window came to the front"

# Another folder is another distribution: a window of its own.
(cd "$work/other" && exec ./vexlo-tool) 2>"$work/stderr3.txt" &
elsewhere=$!
pids+=("$elsewhere")
for _ in $(seq 300); do
  [ "$(xdotool search --name '^Vexlo Tool$' 2>/dev/null | wc -l)" = 2 ] && break
  kill -0 "$elsewhere" 2>/dev/null || fail "the start from another folder ended"
  sleep 0.05
done
[ "$(xdotool search --name '^Vexlo Tool$' | wc -l)" = 2 ] || fail "no window for the other folder"
kill "$elsewhere"
echo "ok: a start from another folder opened its own window"

# A first program that dies without a word leaves nothing behind that blocks the next.
kill -9 "$first"
wait "$first" 2>/dev/null || true
start_program ./vexlo-tool
echo "ok: after the first was killed, the next start opened its window"
