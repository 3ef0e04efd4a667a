#!/usr/bin/env bash
# Without a display the window shell fails: exit code 1 and one "Error: " line on stderr.
set -u
exe=$1
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" 2>&1 >/dev/null)
code=$?
[ "$code" = 1 ] || { echo "FAIL: exit code $code, expected 1"; exit 1; }
lines=$(printf '%s\n' "$err" | wc -l)
[ "$lines" = 1 ] || { echo "FAIL: $lines lines on stderr: $err"; exit 1; }
case "$err" in "Error: "?*) ;; *) echo "FAIL: stderr is '$err'"; exit 1 ;; esac
echo "ok: $err"
