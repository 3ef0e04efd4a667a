#!/usr/bin/env bash
# When the window shell cannot start, the program (which has no console) still reports
# it: exit code 1 and exactly one "Error: " line on stderr. Two ways to get there:
#   no-display   no X display at all
#   opengl-2.1   an X display whose OpenGL offers only version 2.1 (Mesa told so), so
#                the OpenGL 3 context cannot be made
#   wine_start_fails.sh MODE EXE WINE...
set -u
mode=$1 exe=$2
shift 2
source "$(dirname "$0")/../smoke/smoke_lib.sh"
fail_context=$mode
# Stderr goes through a file, not a pipe: Wine's background services, started by the
# first program of a server session, inherit the handle and would hold a pipe open.
errfile=$work/stderr.txt

case "$mode" in
  no-display)
    env -u DISPLAY -u WAYLAND_DISPLAY "$@" "$exe" >/dev/null 2>"$errfile"
    code=$? ;;
  opengl-2.1)
    start_xvfb
    MESA_GL_VERSION_OVERRIDE=2.1 timeout 120 "$@" "$exe" >/dev/null 2>"$errfile"
    code=$? ;;
  *) fail "unknown mode" ;;
esac
err=$(cat "$errfile")

[ "$code" = 1 ] || fail "exit code $code, expected 1"
lines=$(printf '%s\n' "$err" | wc -l)
[ "$lines" = 1 ] || fail "$lines lines on stderr"
case "$err" in "Error: "?*) ;; *) fail "stderr is not one \"Error: \" line" ;; esac
if [ "$mode" = opengl-2.1 ]; then
  grep -q "OpenGL" <<<"$err" || fail "the error does not say that OpenGL failed"
fi
echo "ok ($mode): $err"
