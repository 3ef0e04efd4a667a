#!/usr/bin/env bash
# The Windows build under Wine: closing the window (Alt+F4) while a tool runs keeps the
# window, saying what it waits for, and the program keeps reading the tool's output, so the
# tool's later writes (more than a pipe holds, on both streams) succeed; after the tool's
# exit line the window closes itself and the program ends with 0. The tool is
# late_writer.exe under the name update_firmware.exe, started by a click on the Firmware
# tab's run button; it writes only once told to.
#   wine_close_during_job.sh EXE LATE_WRITER WINE...
set -euo pipefail
exe=$1 writer=$2
shift 2
wine=("$@")
source "$(dirname "$0")/wine_lib.sh"
late_writer_folder
cp "$exe" "$work/vexlo-tool.exe"
cp "$writer" "$work/update_firmware.exe"

start_xvfb
# Wine hands the environment on; the tool sees our folder through drive Z:.
start_wine_program VEXLO_LATE_WRITER_DIR="Z:$rec" ./vexlo-tool.exe
click_run grep -qsx started "$rec/record.txt"
close_while_running

touch "$rec/go"
wait_for_exit 60 || fail "the program is still running 60 s after its tool was told to finish"
[ "$code" = 0 ] || fail "exit code $code, expected 0"
grep -qx done "$rec/record.txt" || fail "the tool never finished"
grep -qE '^stdout ok [0-9]+$' "$rec/record.txt" || fail "the tool's writes to stdout failed"
grep -qE '^stderr ok [0-9]+$' "$rec/record.txt" || fail "the tool's writes to stderr failed"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: the window stayed until the tool had finished; the tool wrote $(sed -n 's/^stdout ok //p' "$rec/record.txt") + $(sed -n 's/^stderr ok //p' "$rec/record.txt") bytes afterwards and finished; exit code 0"
