#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own, for Windows test
# programs under Wine that need a real window; exits with the command's code.
#   with_xvfb.sh COMMAND...
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
start_xvfb 1024x768x24
"$@"
