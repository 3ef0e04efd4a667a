#!/usr/bin/env bash
# wine_run.sh WINE PROGRAM ARGS...: runs one test program under Wine for CTest.
#
# Very rarely, on a loaded machine, Wine gives up on a program before it has run a line
# of it: a failing status within hundredths of a second and not a byte of output. Such a
# start is made once more, and the first one's status is told on stderr. A test program
# always writes before it can fail (Google Test names itself first), so a program that
# ran and failed is never run twice.
set -u
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

run() {
  local started=$(date +%s%N)
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
}

run "$@"
if [ "$status" != 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$elapsed_ms" -lt 2000 ]; then
  echo "wine_run.sh: Wine ended $(basename "$1") with status $status after $elapsed_ms ms without any output; starting it once more" >&2
  run "$@"
fi
cat "$out"
cat "$err" >&2
exit "$status"
