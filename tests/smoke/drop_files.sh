#!/usr/bin/env bash
# Files dropped on the real window by another X client, as a file manager drops them
# (XDND): a folder on the Filesystem tab's upload group becomes the upload source and one
# on its extract group the output folder, and .json files dropped on the Config Editor
# load into their documents. Each is checked by what the buttons then do on disk: the
# upload stages the dropped folder, the extraction writes into the dropped folder, and the
# Config Editor uploads the dropped files' bytes. Drops that nothing takes are checked in
# the log, saved with "Save log…" through the GTK dialog. Saves a screenshot into OUT_DIR.
#   drop_files.sh EXE DEMO_DIR XDND_DROP OUT_DIR
set -euo pipefail
exe=$1 demo=$2 xdnd_drop=$3 out=$4
mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
source "$(dirname "$0")/smoke_lib.sh"

cp "$exe" "$work/vexlo-tool"
for t in update_firmware.exe upload_filesystem.exe extract_config.exe; do cp "$demo/$t" "$work/"; done
# Names that must come through the URI list's percent-encoding whole.
source_dir="$work/quelle ü 100%"
output_dir="$work/out dir"
mkdir -p "$source_dir" "$output_dir"
printf '{"from": "the dropped folder"}\n' > "$source_dir/factory_config.json"
printf '{"factory": "dropped"}\r\n' > "$work/my factory.json"
printf '{"current": "dropped"}\n' > "$work/current #2.json"

# GTK keeps its settings in memory and its files in here, not in the user's own.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export XDG_CONFIG_HOME=$work/xdg/config XDG_DATA_HOME=$work/xdg/data XDG_CACHE_HOME=$work/xdg/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

start_xvfb
(cd "$work" && exec ./vexlo-tool) 2>"$out/drop-stderr.txt" &
app=$!
pids+=("$app")
wait_for_window "$app"
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended"; }
drop() { "$xdnd_drop" "$win" "$@" || fail "the window did not take the drop of ${*:3} at $1,$2"; }

# At 100 %: the "Filesystem" tab; its upload group spans y 70-190, its extract group y 212-326.
xdotool mousemove --window "$win" 110 12 click 1
sleep 1
drop 600 130 "$source_dir"
drop 600 270 "$output_dir"
sleep 1
alive
# "▶  Upload filesystem" stages the dropped folder into data/ before it starts the tool.
xdotool mousemove --window "$win" 80 176 click 1
for _ in $(seq 100); do same_bytes "$source_dir/factory_config.json" "$work/data/factory_config.json" && break; sleep 0.1; done
same_bytes "$source_dir/factory_config.json" "$work/data/factory_config.json" ||
  fail "the upload did not stage the dropped folder: the drop did not make it the source"
# "▶  Extract filesystem", once the upload has ended (the button is disabled until then),
# writes the device's files into the dropped output folder.
click_until 60 88 311 same_bytes "$source_dir/factory_config.json" "$output_dir/factory_config.json" ||
  fail "nothing was extracted into the dropped output folder"

# The "Config Editor" tab: each file goes into the document its name names.
xdotool mousemove --window "$win" 180 12 click 1
sleep 1
drop 400 200 "$work/my factory.json"
drop 400 200 "$work/current #2.json"
sleep 1
# "▶  Validate and Upload", once the extraction has ended, writes both documents into data/.
upload_dropped_documents "$work/my factory.json" "$work/current #2.json"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/drop-config-editor.png"

# What nothing takes: a folder on the Config Editor, a file on the Firmware tab.
drop 400 200 "$output_dir"
xdotool mousemove --window "$win" 40 12 click 1
sleep 1
drop 400 100 "$work/my factory.json"
sleep 1
# The log's menu (at 100 % the Firmware tab's log takes in y 300), "Save log…", and a path typed
# into the dialog.
xdotool mousemove --window "$win" 400 300 click 3
sleep 1
xdotool mousemove --window "$win" 440 373 click 1  # the menu's last item
dialog=""
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name '^Save log$' 2>/dev/null | head -n 1) || true
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "no \"Save log\" dialog"
sleep 1
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" "$work/saved-log.txt"
xdotool key --window "$dialog" Return
for _ in $(seq 100); do [ -s "$work/saved-log.txt" ] && break; sleep 0.1; done
[ -s "$work/saved-log.txt" ] || fail "the log was not saved"
for line in "Drop ignored: \"$output_dir\" is a folder; the Config Editor loads a .json file." \
            "Drop ignored: the Firmware tab takes no dropped files. Folders go on the Filesystem tab, .json files on the Config Editor."; do
  grep -qxF "$line" "$work/saved-log.txt" || { cat "$work/saved-log.txt" >&2; fail "the log lacks: $line"; }
done
[ "$(grep -c '^Drop ignored' "$work/saved-log.txt")" = 2 ] ||
  { cat "$work/saved-log.txt" >&2; fail "a drop that was taken left a line, or a refused one two"; }
[ -s "$out/drop-stderr.txt" ] && { cat "$out/drop-stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: dropped folders became the upload source and the output folder; dropped .json files loaded; the rest refused in the log"
