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
# drop POINT PATH...: the paths dropped at the table's point POINT.
drop() {
  local x y
  read -r x y <<<"$(point "$1")"
  shift
  "$xdnd_drop" "$win" "$x" "$y" "$@" || fail "the window did not take the drop of $* at $x,$y"
}

# The "Filesystem" tab, with its upload group and its extract group.
click_tab filesystem
drop drop_upload "$source_dir"
drop drop_extract "$output_dir"
alive
# "▶  Upload filesystem" stages the dropped folder into data/ before it starts the tool.
click_until 10 upload_filesystem same_bytes "$source_dir/factory_config.json" "$work/data/factory_config.json" ||
  fail "the upload did not stage the dropped folder: the drop did not make it the source"
# "▶  Extract filesystem", once the upload has ended (the button is disabled until then),
# writes the device's files into the dropped output folder.
click_until 60 extract_filesystem same_bytes "$source_dir/factory_config.json" "$output_dir/factory_config.json" ||
  fail "nothing was extracted into the dropped output folder"

# The "Config Editor" tab: each file goes into the document its name names.
click_tab config
drop drop_editor "$work/my factory.json"
drop drop_editor "$work/current #2.json"
# "▶  Validate and Upload", once the extraction has ended, writes both documents into data/.
upload_dropped_documents "$work/my factory.json" "$work/current #2.json"
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out/drop-config-editor.png"

# What nothing takes: a folder on the Config Editor, a file on the Firmware tab.
drop drop_editor "$output_dir"
click_tab firmware
drop drop_firmware "$work/my factory.json"
# The log's menu, once drawn, "Save log…", and a path typed into the dialog.
window_shot "$work/before-menu.pnm" || fail "the window went"
for _ in 1 2 3; do
  click_point log_text 3 || fail "the program ended"
  wait_until 3 drawn_at menu_save_log "$work/before-menu.pnm" && break
done
click_point menu_save_log || fail "the program ended"
# The program loads GTK for its first dialog: in a sanitizer build on a busy machine that
# alone can take many seconds.
save_dialog_shown() {
  dialog=$(xdotool search --onlyvisible --name '^Save log$' 2>/dev/null | head -n 1) && [ -n "$dialog" ]
}
wait_until 60 save_dialog_shown || fail "no \"Save log\" dialog within 60 s"
# Only a name: the dialog starts in the program's folder, and a whole path would open the
# name field's completion list, which may take the Return. A dialog that has just appeared
# may not take keys yet, so the name goes again while the dialog is still there.
refused_firmware_drop="Drop ignored: the Firmware tab takes no dropped files. Folders go on the Filesystem tab, .json files on the Config Editor."
log_saved() { [ -f "$work/saved-log.txt" ] && grep -qxF "$refused_firmware_drop" "$work/saved-log.txt"; }
saved=false
for _ in $(seq 15); do
  save_dialog_shown || break
  # Without a window manager nobody gives the dialog the focus, and its name field takes
  # keys only then.
  xdotool windowfocus --sync "$dialog" 2>/dev/null &&
    xdotool key --window "$dialog" ctrl+a 2>/dev/null &&
    xdotool type --window "$dialog" "saved-log.txt" 2>/dev/null &&
    xdotool key --window "$dialog" Return 2>/dev/null || true
  wait_until 3 log_saved && { saved=true; break; }
done
$saved || wait_until 10 log_saved ||
  { xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/drop-save-log-failure.png" 2>/dev/null || true
    echo "  screen: $out/drop-save-log-failure.png" >&2; [ ! -f "$work/saved-log.txt" ] || cat "$work/saved-log.txt" >&2; fail "the log was not saved"; }
for line in "Drop ignored: \"$output_dir\" is a folder; the Config Editor loads a .json file." \
            "$refused_firmware_drop"; do
  grep -qxF "$line" "$work/saved-log.txt" || { cat "$work/saved-log.txt" >&2; fail "the log lacks: $line"; }
done
[ "$(grep -c '^Drop ignored' "$work/saved-log.txt")" = 2 ] ||
  { cat "$work/saved-log.txt" >&2; fail "a drop that was taken left a line, or a refused one two"; }
[ -s "$out/drop-stderr.txt" ] && { cat "$out/drop-stderr.txt" >&2; fail "the program wrote to stderr"; }
echo "ok: dropped folders became the upload source and the output folder; dropped .json files loaded; the rest refused in the log"
