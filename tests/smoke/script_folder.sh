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

dist="$work/固件 更新 café/設備"
mkdir -p "$dist/bin"
cp "$exe" "$dist/vexlo-tool"
for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$dist/"; done
cp "$demo/bin/firmware.bin" "$dist/bin/"

display=""
for n in $(seq 321 380); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do xdpyinfo -display ":$n" >/dev/null 2>&1 && break; sleep 0.05; done
  if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free display for Xvfb"
export DISPLAY=$display

(cd "$work" && exec "$dist/vexlo-tool") 2>"$out/script-folder-stderr.txt" &
app=$!
pids+=("$app")
win=""
for _ in $(seq 300); do
  win=$(xdotool search --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.05
done
[ -n "$win" ] || fail "no window"
sleep 1
# The run button sits at (97, 137) of the window at 100 %.
xdotool mousemove --window "$win" 97 137 click 1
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
