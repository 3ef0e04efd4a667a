#!/usr/bin/env bash
# The Windows build under Wine on Xvfb: process start to the first frame on screen, with
# Direct3D 11 (what Windows gets) beside the OpenGL 3 path (Wine's d3d11.dll disabled, as
# on a Windows without Direct3D 11), taking turns; median of RUNS starts of each after one
# of each to warm up. The frame is seen from the X server by first_drawn.
#   wine_start_bench.sh EXE FIRST_DRAWN [RUNS=7]
# A Wine prefix of its own is made in a temporary folder and removed afterwards.
set -euo pipefail
exe=$(realpath "$1") first_drawn=$(realpath "$2") runs=${3:-7}
top=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEPREFIX=$(mktemp -d) WINEARCH=win64 WINEDEBUG=-all
overrides="mscoree,mshtml="
pids=()
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ ${#pids[@]} = 0 ] || kill "${pids[@]}" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wineserver" -p >/dev/null 2>&1 </dev/null
source "$top/scripts/lib/xvfb.sh"
start_xvfb 1280x1024x24
WINEDLLOVERRIDES=$overrides "$wine" wineboot -i >/dev/null 2>&1
# As the Windows tests do: a window that keeps Wine's desktop process up, and stand-ins
# for the fonts the program looks for.
WINEDLLOVERRIDES=$overrides "$wine" notepad </dev/null >/dev/null 2>&1 &
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/segoeui.ttf"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$fonts/segoeuib.ttf"
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$fonts/consola.ttf"
work=$(mktemp -d)
cp "$exe" "$work/vexlo-tool.exe"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
d3d=() gl=()
for run in $(seq 0 "$runs"); do
  a=$(cd "$work" && WINEDLLOVERRIDES=$overrides "$first_drawn" "Vexlo Tool" 60 "$wine" vexlo-tool.exe)
  b=$(cd "$work" && WINEDLLOVERRIDES="$overrides;d3d11=" "$first_drawn" "Vexlo Tool" 60 "$wine" vexlo-tool.exe)
  [ "$run" = 0 ] && continue
  d3d+=("$a") gl+=("$b")
done
rm -rf "$work"
m_d3d=$(printf '%s\n' "${d3d[@]}" | median) m_gl=$(printf '%s\n' "${gl[@]}" | median)
echo "Wine $("$wine" --version 2>/dev/null), Xvfb 1280x1024x24 (Mesa llvmpipe); median of $runs starts of each, alternating"
echo
printf '%-34s %12s %12s %8s\n' "" "Direct3D 11" "OpenGL 3" "ratio"
printf '%-34s %9.1f ms %9.1f ms %7.2fx\n' "start to first frame on screen" "$m_d3d" "$m_gl" \
  "$(awk -v a="$m_d3d" -v b="$m_gl" 'BEGIN {print a / b}')"
echo
echo "starts, Direct3D 11: ${d3d[*]} ms"
echo "starts, OpenGL 3:    ${gl[*]} ms"
