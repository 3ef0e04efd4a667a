#!/usr/bin/env bash
# What Windows shows of the executable: its icon (the sizes Explorer, the taskbar and the
# title bar pick from), its version information as Windows itself reads it (through
# read_version under Wine), and its manifest.
#   pe_resources.sh EXE VERSION READ_VERSION WINE...
set -euo pipefail
exe=$1 version=$2 read_version=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The icon: one group, named for GLFW's window class, with every size.
wrestool -l "$exe" >"$work/list.txt"
grep -q -- "--type=14 --name='GLFW_ICON'" "$work/list.txt" || fail "no icon group GLFW_ICON: $(cat "$work/list.txt")"
[ "$(grep -c -- '--type=14' "$work/list.txt")" = 1 ] || fail "more than one icon group"
wrestool -x -t14 -n GLFW_ICON "$exe" >"$work/icon.ico"
sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32 .*/\1x\2/p' | tr '\n' ' ')
[ "$sizes" = "16x16 20x20 24x24 32x32 40x40 48x48 64x64 256x256 " ] || fail "icon sizes (32-bit): '$sizes'"
# The pictures themselves: the 32 x 32 one is mostly the blue of the source, not empty.
icotool -x -w 32 -o "$work/32.png" "$work/icon.ico"
blue=$(pngtopam "$work/32.png" | pamtopnm | ppmhist -noheader | awk '$1 < 96 && $3 > 176 {n += $NF} END {print n + 0}')
[ "$blue" -ge 400 ] || fail "the 32 x 32 icon has only $blue blue pixels"

# The version information, read by Windows' own API.
# Wine's drive Z: is the root of the Unix file system.
win_exe="Z:$(realpath "$exe" | tr / '\\')"
info=$("$@" "$read_version" "$win_exe" | tr -d '\r') || fail "read_version failed"
expect() { grep -qxF "$1" <<<"$info" || fail "version information lacks '$1': $info"; }
expect "Fixed.FileVersion=$version.0"
expect "Fixed.ProductVersion=$version.0"
expect "Fixed.FileType=1"  # VFT_APP
expect "ProductName=Vexlo Tool"
expect "FileVersion=$version"
expect "ProductVersion=$version"
expect "OriginalFilename=vexlo-tool.exe"
grep -q '^FileDescription=..........' <<<"$info" || fail "no file description: $info"

# The manifest, parsed.
wrestool -x --raw -t24 -n1 "$exe" >"$work/manifest.xml"
[ -s "$work/manifest.xml" ] || fail "no manifest (RT_MANIFEST 1)"
xml() { xmllint --xpath "$1" "$work/manifest.xml" 2>/dev/null; }
xml / >/dev/null || fail "the manifest is not well-formed XML"
os=$(xml "//*[local-name()='supportedOS']/@Id" | tr -d ' ' | tr '\n' ' ')
for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -q "{$id}" <<<"$os" || fail "supportedOS $id missing (have: $os)"
done
[ "$(xml "string(//*[local-name()='dpiAwareness'])")" = "PerMonitorV2, PerMonitor" ] || fail "dpiAwareness is not PerMonitorV2"
[ "$(xml "string(//*[local-name()='dpiAware'])")" = "true/pm" ] || fail "dpiAware (before Windows 10) is not true/pm"
[ "$(xml "string(//*[local-name()='longPathAware'])")" = true ] || fail "not longPathAware"
[ "$(xml "string(//*[local-name()='requestedExecutionLevel']/@level)")" = asInvoker ] || fail "not asInvoker"
[ -z "$(xml "//*[local-name()='activeCodePage']")" ] || fail "the manifest changes the code page"
echo "ok: icon $sizes; version $version ($(grep '^FileDescription=' <<<"$info")); manifest: Windows 7 to 11, PerMonitorV2, long paths"
