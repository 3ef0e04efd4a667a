#!/usr/bin/env bash
# The real window, left alone on the Firmware tab, shows a bin/firmware.bin replaced by a
# copy of the same size and modification time (`cp` and `touch -r`): no input reaches the
# window, so only its own look once a second can bring the new SHA-256 on screen.
#   firmware_replaced_idle.sh EXE DEMO_DIR
set -euo pipefail
exe=$1 demo=$2
source "$(dirname "$0")/smoke_lib.sh"

dist="$work/dist"
mkdir -p "$dist/bin"
cp "$exe" "$dist/vexlo-tool"
cp "$demo/update_firmware.exe" "$dist/"
cp "$demo/bin/firmware.bin" "$dist/bin/"

shot() { xwd -silent -id "$win" | xwdtopnm 2>/dev/null > "$1"; [ -s "$1" ] || fail "no screenshot"; }
# Waits for two screenshots in a row, half a second apart, that are the same: the hash is
# shown and the window has nothing more to draw.
settled() {
  shot "$work/a.pnm"
  for _ in $(seq 40); do
    sleep 0.5
    shot "$work/b.pnm"
    cmp -s "$work/a.pnm" "$work/b.pnm" && return 0
    mv "$work/b.pnm" "$work/a.pnm"
  done
  fail "the window never settled"
}

start_xvfb
start_program "$dist/vexlo-tool"
settled

# The same size, other bytes, the old time.
head -c "$(stat -c %s "$dist/bin/firmware.bin")" /dev/urandom > "$work/new.bin"
cp "$work/new.bin" "$dist/bin/firmware.new"
touch -r "$dist/bin/firmware.bin" "$dist/bin/firmware.new"
mv "$dist/bin/firmware.new" "$dist/bin/firmware.bin"
for _ in $(seq 100); do
  shot "$work/b.pnm"
  cmp -s "$work/a.pnm" "$work/b.pnm" || { echo "ok: the new image's details were drawn without input"; exit 0; }
  sleep 0.1
done
fail "the replaced bin/firmware.bin is still shown with its old details after 10 s"
