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
# drop POINT PATH...: the paths dropped at the table's point POINT.
drop() {
  local x y
  read -r x y <<<"$(point "$1")"
  shift
  "${wine[@]}" "$post_drop" "$x" "$y" "$@" || fail "post_drop could not drop $* at $x,$y"
}

# At 100 %: the "Filesystem" tab; its upload group spans y 70-190, its extract group y 212-326.
click_tab filesystem
drop drop_upload "$source_arg"
drop drop_extract "$output_arg"
alive
# "▶  Upload filesystem" stages the dropped folder into data/ before it starts the tool.
click_until 20 upload_filesystem same_bytes "$source_dir/factory_config.json" "$work/data/factory_config.json" ||
  fail "the upload did not stage the dropped folder: the drop did not make it the source"
# "▶  Extract filesystem", once the upload has ended, is given the dropped output folder.
want="arg $win_work\\aus ü"
click_until 30 extract_filesystem grep -sqxF "$want" "$work/extract_config.exe.calls" ||
  fail "the extraction was not given the dropped folder: $(cat "$work/extract_config.exe.calls" 2>/dev/null)"

# The "Config Editor" tab: each file goes into the document its name names.
click_tab config
drop drop_editor "$win_work\\my factory.json"
drop drop_editor "$win_work\\current 2.json"
# "▶  Validate and Upload" writes both documents into data/.
upload_dropped_documents "$work/my factory.json" "$work/current 2.json"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/wine-drop-config-editor.png"
[ -s "$work/stderr.txt" ] && { cat "$work/stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: WM_DROPFILES: dropped folders became the upload source and the output folder; dropped .json files loaded"
