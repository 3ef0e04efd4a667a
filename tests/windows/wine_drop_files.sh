#!/usr/bin/env bash
# The Windows build under Wine: files dropped on the window with a real WM_DROPFILES (see
# post_drop.cpp). A folder dropped on the Filesystem tab's upload group becomes the upload
# source and one on its extract group the output folder; .json files dropped on the Config
# Editor load into their documents. Each is checked by what the buttons then do: the
# upload stages the dropped folder into data/, the extraction is given the dropped folder
# (the tools are tool_recorder.exe, which writes down how it was started), and the Config
# Editor uploads the dropped files' bytes. Saves a screenshot into OUT_DIR.
#   wine_drop_files.sh EXE TOOL_RECORDER POST_DROP OUT_DIR WINE...
set -euo pipefail
exe=$1 recorder=$2 post_drop=$3 out=$4
shift 4
wine=("$@")
mkdir -p "$out"
source "$(dirname "$0")/wine_lib.sh"
cp "$exe" "$work/vexlo-tool.exe"
for t in upload_filesystem.exe extract_config.exe; do cp "$recorder" "$work/$t"; done

# The same folders by their Windows names (Wine's Z: is /), with the "ü" as post_drop's
# %XX escapes so that it survives the command line whatever the locale.
win_work="Z:${work//\//\\}"
source_dir="$work/quelle ü" source_arg="$win_work\\quelle %C3%BC"
output_dir="$work/aus ü" output_arg="$win_work\\aus %C3%BC"
mkdir -p "$source_dir" "$output_dir"
printf '{"from": "the dropped folder"}\r\n' > "$source_dir/factory_config.json"
printf '{"factory": "dropped"}\r\n' > "$work/my factory.json"
printf '{"current": "dropped"}\n' > "$work/current 2.json"

start_xvfb
start_wine_program ./vexlo-tool.exe
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended"; }
drop() { "${wine[@]}" "$post_drop" "$@" || fail "post_drop could not drop ${*:3} at $1,$2"; }

# At 100 %: the "Filesystem" tab; its upload group spans y 70-190, its extract group y 212-326.
xdotool mousemove --window "$win" 110 12 click 1
sleep 1
drop 600 130 "$source_arg"
drop 600 270 "$output_arg"
sleep 1
alive
# "▶  Upload filesystem" stages the dropped folder into data/ before it starts the tool.
click_until 20 80 176 same_bytes "$source_dir/factory_config.json" "$work/data/factory_config.json" ||
  fail "the upload did not stage the dropped folder: the drop did not make it the source"
# "▶  Extract filesystem", once the upload has ended, is given the dropped output folder.
want="arg $win_work\\aus ü"
click_until 30 88 311 grep -sqxF "$want" "$work/extract_config.exe.calls" ||
  fail "the extraction was not given the dropped folder: $(cat "$work/extract_config.exe.calls" 2>/dev/null)"

# The "Config Editor" tab: each file goes into the document its name names.
xdotool mousemove --window "$win" 180 12 click 1
sleep 1
drop 400 200 "$win_work\\my factory.json"
drop 400 200 "$win_work\\current 2.json"
sleep 1
# "▶  Validate and Upload" writes both documents into data/.
upload_dropped_documents "$work/my factory.json" "$work/current 2.json"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/wine-drop-config-editor.png"
[ -s "$work/stderr.txt" ] && { cat "$work/stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: WM_DROPFILES: dropped folders became the upload source and the output folder; dropped .json files loaded"
