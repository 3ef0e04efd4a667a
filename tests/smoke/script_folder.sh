#!/usr/bin/env bash
# The real window over a distribution unpacked under a folder named in CJK with spaces
# and an accent: a click flashes the simulated device from there, and the log shows the
# tool's path with real glyphs (the atlas gains them between frames). Saves the
# screenshot into OUT_DIR.
#   script_folder.sh EXE DEMO_DIR OUT_DIR
set -euo pipefail
exe=$1 demo=$2 out=$3
mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
source "$(dirname "$0")/smoke_lib.sh"

dist="$work/固件 更新 café/設備"
mkdir -p "$dist/bin"
cp "$exe" "$dist/vexlo-tool"
for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$dist/"; done
cp "$demo/bin/firmware.bin" "$dist/bin/"

start_xvfb

(cd "$work" && exec "$dist/vexlo-tool") 2>"$out/script-folder-stderr.txt" &
app=$!
pids+=("$app")
wait_for_window "$app"
# The run button sits at (97, 173) of the window at 100 %.
xdotool mousemove --window "$win" 97 173 click 1
for _ in $(seq 600); do
  [ -f "$dist/device/firmware.bin" ] && break
  sleep 0.05
done
[ -f "$dist/device/firmware.bin" ] || fail "the flash from the CJK-named folder never happened"
sleep 2
xdotool mousemove --window "$win" 600 705
sleep 1
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/script-folder.png"
[ -s "$out/script-folder.png" ] || fail "no screenshot"
[ -s "$out/script-folder-stderr.txt" ] && { cat "$out/script-folder-stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: flashed from $dist; screenshot $out/script-folder.png"
