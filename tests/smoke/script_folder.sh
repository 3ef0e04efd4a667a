#!/usr/bin/env bash
# The real window over a distribution unpacked under a folder named in CJK with spaces
# and an accent: a click flashes the simulated device from there, and the log shows the
# tool's path with real glyphs (the atlas gains them between frames). Saves the
# screenshot into OUT_DIR.
#   script_folder.sh EXE DEMO_DIR OUT_DIR
set -euo pipefail
exe=$1 demo=$2 out=$3
mkdir -p "$out"
source "$(dirname "$0")/smoke_lib.sh"

dist="$work/固件 更新 café/設備"
mkdir -p "$dist/bin"
cp "$exe" "$dist/vexlo-tool"
for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$dist/"; done
cp "$demo/bin/firmware.bin" "$dist/bin/"

start_xvfb
start_program "$dist/vexlo-tool"
click_point run_firmware || fail "the window went"
wait_for_file "$dist/device/firmware.bin" 30 || fail "the flash from the CJK-named folder never happened"
wait_until 30 no_tool_running || fail "the tool never ended"
hover_point status_text || fail "the window went"
wait_until 10 picture_settled || fail "the window never came to rest"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/script-folder.png"
[ -s "$out/script-folder.png" ] || fail "no screenshot"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: flashed from $dist; screenshot $out/script-folder.png"
