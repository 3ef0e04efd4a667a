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
fail() { echo "FAIL ($mode): $*" >&2; exit 1; }
# Stderr goes through a file, not a pipe: Wine's background services, started by the
# first program of a server session, inherit the handle and would hold a pipe open.
errfile=$(mktemp)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -f "$errfile"' EXIT

case "$mode" in
  no-display)
    env -u DISPLAY -u WAYLAND_DISPLAY "$@" "$exe" >/dev/null 2>"$errfile"
    code=$? ;;
  opengl-2.1)
    source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
    start_xvfb
    MESA_GL_VERSION_OVERRIDE=2.1 timeout 120 "$@" "$exe" >/dev/null 2>"$errfile"
    code=$? ;;
  *) fail "unknown mode" ;;
esac
err=$(cat "$errfile")

[ "$code" = 1 ] || fail "exit code $code, expected 1; stderr: $err"
lines=$(printf '%s\n' "$err" | wc -l)
[ "$lines" = 1 ] || fail "$lines lines on stderr: $err"
case "$err" in "Error: "?*) ;; *) fail "stderr is '$err'" ;; esac
if [ "$mode" = opengl-2.1 ]; then
  grep -q "OpenGL" <<<"$err" || fail "the error does not say that OpenGL failed: $err"
fi
echo "ok ($mode): $err"
