#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own, for Windows test
# programs under Wine that need a real window; exits with the command's code.
#   with_xvfb.sh COMMAND...
set -uo pipefail
fifo=$(mktemp -u "${TMPDIR:-/tmp}/vexlo-xvfb.XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r -t 30 number <"$fifo" || { echo "with_xvfb.sh: Xvfb did not start" >&2; exit 1; }
rm -f "$fifo"
DISPLAY=":$number" "$@"
