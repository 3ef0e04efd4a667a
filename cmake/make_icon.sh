#!/usr/bin/env bash
# Makes a Windows icon with the sizes Explorer, the taskbar and the title bar ask for at
# 100 % to 200 % display scale, from one large RGBA PNG, with netpbm and icoutils.
#   make_icon.sh SOURCE.png OUT.ico
# 256 x 256 goes in as PNG (Vista and later read that); the small ones as bitmaps.
set -euo pipefail
src=$1 out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pngtopam -alphapam "$src" >"$tmp/source.pam"
args=()
for size in 16 20 24 32 40 48 64 256; do
  pamscale -xyfit "$size" "$size" -filter sinc "$tmp/source.pam" | pamtopng >"$tmp/$size.png"
  if [ "$size" = 256 ]; then args+=(-r "$tmp/$size.png"); else args+=("$tmp/$size.png"); fi
done
icotool -c -o "$out.part" "${args[@]}"
mv "$out.part" "$out"
