#!/usr/bin/env bash
# Without a display the window shell fails: exit code 1 and one "Error: " line on stderr.
set -u
exe=$1
source "$(dirname "$0")/smoke_lib.sh"
# A folder of its own: beside a window test running the same executable in place, this
# start would only bring that window up and end with 0.
cp "$exe" "$work/vexlo-tool"
env -u DISPLAY -u WAYLAND_DISPLAY "$work/vexlo-tool" >/dev/null 2>"$work/stderr.txt"
code=$?
err=$(cat "$work/stderr.txt")
[ "$code" = 1 ] || fail "exit code $code, expected 1"
lines=$(printf '%s\n' "$err" | wc -l)
[ "$lines" = 1 ] || fail "$lines lines on stderr"
case "$err" in "Error: "?*) ;; *) fail "stderr is not one \"Error: \" line" ;; esac
echo "ok: $err"
