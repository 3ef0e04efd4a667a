#!/usr/bin/env bash
# When the window shell cannot start, the program (which has no console) still reports
# it: exit code 1, exactly one "Error: " line on stderr for scripts, and the same text in
# a message box for the operator, which answer_message_box reads and presses OK on. Two
# ways to get there:
#   no-display   no X display at all (no box can be shown either: only the line is checked)
#   opengl-2.1   an X display whose OpenGL offers only version 2.1 (Mesa told so), on
#                which neither Direct3D 11 nor an OpenGL 3 context can be made
#   wine_start_fails.sh MODE EXE ANSWER_MESSAGE_BOX WINE...
set -u
mode=$1 exe=$2 answer=$3
shift 3
source "$(dirname "$0")/../smoke/smoke_lib.sh"
fail_context=$mode
# Stderr goes through a file, not a pipe: Wine's background services, started by the
# first program of a server session, inherit the handle and would hold a pipe open.
errfile=$work/stderr.txt
# A folder of its own: the other modes run beside this one, and a start from a folder whose
# program already runs only brings that window up and ends with 0.
cp "$exe" "$work/vexlo-tool.exe"
exe=$work/vexlo-tool.exe

case "$mode" in
  no-display)
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$@" "$exe" >/dev/null 2>"$errfile"
    code=$? ;;
  opengl-2.1)
    start_xvfb
    MESA_GL_VERSION_OVERRIDE=2.1 timeout 120 "$@" "$exe" >/dev/null 2>"$errfile" &
    app=$!
    pids+=("$app")
    box=$("$@" "$answer" "Vexlo Tool" 60 2>"$work/answer.txt") || fail "no message box: $(cat "$work/answer.txt")"
    wait_for_exit 30 || fail "the program still runs after its message box was answered"
    box=${box%$'\r'} ;;
  *) fail "unknown mode" ;;
esac
err=$(cat "$errfile")

[ "$code" = 1 ] || fail "exit code $code, expected 1"
lines=$(printf '%s\n' "$err" | wc -l)
[ "$lines" = 1 ] || fail "$lines lines on stderr"
case "$err" in "Error: "?*) ;; *) fail "stderr is not one \"Error: \" line" ;; esac
if [ "$mode" = opengl-2.1 ]; then
  grep -q "Direct3D 11 (WARP): .*OpenGL 3: " <<<"$err" || fail "the error does not say what each renderer met"
  [ "$box" = "${err%$'\r'}" ] || fail "the message box says \"$box\", not the error line"
fi
echo "ok ($mode): $err"
