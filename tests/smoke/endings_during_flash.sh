#!/usr/bin/env bash
# Every ending that can be caught, during a slow simulated flash started from the real
# window: the flash runs to its end (device/firmware.bin equals bin/firmware.bin) and the
# program then exits with 0.
#   sigterm, sighup          the signal sent to the program
#   sigint                   SIGINT to the program's whole process group, as a terminal's
#                            Ctrl+C goes to its foreground group: the tool, in a group of
#                            its own, must not get it
#   windowclose              another X client destroys our window
#   windowkill               the X server drops our connection
#   endings_during_flash.sh EXE DEMO_DIR [ENDING...]
set -euo pipefail
exe=$1 demo=$2
shift 2
endings=("$@")
[ ${#endings[@]} -gt 0 ] || endings=(sigterm sighup sigint windowclose windowkill)
source "$(dirname "$0")/smoke_lib.sh"
fail_context=setup
tool_started() { tool=$(pgrep -P "$app" -f update_firmware.exe); }
start_xvfb

for ending in "${endings[@]}"; do
  fail_context=$ending
  rm -rf "$work"
  work=$(mktemp -d)
  cp "$exe" "$work/vexlo-tool"
  for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$work/"; done
  mkdir -p "$work/bin" "$work/device" && cp "$demo/bin/firmware.bin" "$work/bin/"
  echo slow > "$work/device/fault"

  # A session and process group of its own, as a program started from a terminal leads
  # its foreground group.
  start_program setsid ./vexlo-tool
  click_run tool_started
  sleep 1  # well into the flash, which takes several seconds when slow
  [ -f "$work/device/firmware.bin" ] && fail "the flash was over before the ending came: not slow enough"

  case $ending in
    sigterm) kill -TERM "$app" ;;
    sighup) kill -HUP "$app" ;;
    sigint) kill -INT -- "-$app" ;;
    windowclose) xdotool windowclose "$win" ;;
    windowkill) xdotool windowkill "$win" ;;
    *) fail "unknown ending" ;;
  esac
  sleep 0.5
  kill -0 "$app" 2>/dev/null || fail "the program ended at once, while its tool was still flashing"
  kill -0 "$tool" 2>/dev/null || fail "the tool ended with the ending"

  wait_for_exit 60 || fail "the program is still running 60 s after the ending"
  [ "$code" = 0 ] || fail "exit code $code, expected 0"
  cmp -s "$work/device/firmware.bin" "$work/bin/firmware.bin" || fail "device/firmware.bin is not bin/firmware.bin: the flash was cut off"
  [ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
  echo "ok ($ending): the flash ran to its end, then exit code 0"
done
