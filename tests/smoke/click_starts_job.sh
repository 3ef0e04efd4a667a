#!/usr/bin/env bash
# A click whose press and release reach the window together (a touchpad tap, automation)
# starts a flash, and the window keeps drawing until the job has ended, with nobody
# touching the mouse: the picture taken then must equal the one after a nudge of the
# mouse forces a frame. Saves the screenshots into OUT_DIR.
#   click_starts_job.sh EXE DEMO_DIR OUT_DIR
set -euo pipefail
exe=$1 demo=$2 out=$3
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"

# A distribution of our own: the program beside the simulated tools and a blank device.
cp "$exe" "$work/vexlo-tool"
for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$work/"; done
mkdir -p "$work/bin" && cp "$demo/bin/firmware.bin" "$work/bin/"

start_xvfb
start_program ./vexlo-tool
shot() { xwd -silent -id "$win" | xwdtopnm 2>/dev/null; }
# Everything below the run button: the status bar and the log.
lower() { pnmcut -top 186 -bottom -1 "$1"; }
shot > "$work/before.pnm"

# The run button: press and release in one go.
click_point run_firmware || fail "the window went"
wait_for_file "$work/device/firmware.bin" 30 || fail "the flash never happened: the click started nothing"
# The tool's last lines, the exit line, and the frames they ask for; a window that stood
# still settles too, and then differs from the nudged one below.
wait_until 30 no_tool_running || fail "the tool never ended"
wait_until 10 picture_settled || fail "the window never came to rest"
shot > "$work/untouched.pnm"
hover_point status_text || fail "the window went"  # a frame, nothing hovered
wait_until 10 picture_settled || fail "the window never came to rest"
shot > "$work/nudged.pnm"
pnmtopng "$work/untouched.pnm" > "$out/click-untouched.png"
pnmtopng "$work/nudged.pnm" > "$out/click-nudged.png"

lower "$work/before.pnm" > "$work/before-lower.pnm"
lower "$work/untouched.pnm" > "$work/untouched-lower.pnm"
lower "$work/nudged.pnm" > "$work/nudged-lower.pnm"
cmp -s "$work/before-lower.pnm" "$work/nudged-lower.pnm" && fail "the log and status never changed"
cmp -s "$work/untouched-lower.pnm" "$work/nudged-lower.pnm" ||
  fail "the window stood still while the job ran: see $out/click-untouched.png and $out/click-nudged.png"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: the job ran to its end on screen without input"
