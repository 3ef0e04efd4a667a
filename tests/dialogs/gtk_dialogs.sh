#!/usr/bin/env bash
# The GTK 3 file chooser as an operator meets it, on a virtual X server: every dialog opens
# in the folder it is given (the probe's working folder), the folder picker takes a typed
# path, Return for the folder shown, and Escape, the file dialog lists only JSON files (in any letter case)
# and takes a typed one, the save dialog proposes its name and takes a typed one, the dialog is gone from the screen as soon as it has answered, and
# the process's numbers stay in the "C" locale. Without GTK or without a display the probe
# answers with one failure line. On failure a screenshot is left in OUT_DIR.
#   gtk_dialogs.sh PROBE OUT_DIR
set -euo pipefail
probe=$(realpath "$1") out=$2  # absolute: one case starts it in another folder
mkdir -p "$out"
source "$(dirname "$0")/../smoke/smoke_lib.sh"
tmp=$work
screen_on_failure() {
  [ -n "${DISPLAY:-}" ] || return 0
  xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/gtk-dialogs-failure.png" 2>/dev/null || true
  echo "  screen: $out/gtk-dialogs-failure.png"
}
fail_details+=(screen_on_failure)

# GTK keeps its settings in memory and its files in here, not in the user's own.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export XDG_CONFIG_HOME=$tmp/xdg/config XDG_DATA_HOME=$tmp/xdg/data XDG_CACHE_HOME=$tmp/xdg/cache
export HOME=$tmp/home
# A locale that GTK would switch the process to, unless it is told to leave it alone.
export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$tmp/xdg" "$tmp/Grüße dir" "$tmp/files"
: >"$tmp/files/A.txt"; : >"$tmp/files/B.JSON"; : >"$tmp/files/c.json.txt"; : >"$tmp/files/lower.json"

expect_line() {  # expect_line WHAT EXPECTED ACTUAL
  [ "$3" = "$2" ] || fail "$1: printed '$3', expected '$2'"
}

# --- Without GTK and without a display: one failure line, no crash.
readelf -d "$probe" | grep -Ei 'NEEDED.*(gtk|gdk|glib|gobject)' && fail "the executable links GTK"
mkdir "$tmp/nogtk"
: >"$tmp/nogtk/libgtk-3.so.0"  # not a library: dlopen fails on it
lines=$(LD_LIBRARY_PATH=$tmp/nogtk DISPLAY=:0 "$probe" folder "No GTK" 2>"$tmp/stderr.txt") || fail "exit code $? without GTK"
case "$(head -n 1 <<<"$lines")" in
  "failure: Cannot open the folder picker: GTK 3 could not be loaded ($tmp/nogtk/libgtk-3.so.0: "*")") ;;
  *) fail "without GTK: $lines" ;;
esac
lines=$(env -u DISPLAY "$probe" file "No display" 2>"$tmp/stderr.txt") || fail "exit code $? without a display"
expect_line "without a display" \
  "failure: Cannot open the file dialog: GTK 3 could not open the display (neither DISPLAY nor WAYLAND_DISPLAY is set)" \
  "$(head -n 1 <<<"$lines")"
expect_line "numbers without a display" "numbers: C 1.5" "$(sed -n 2p <<<"$lines")"
echo "ok: without GTK and without a display, one failure line each"

# --- The real dialogs.
start_xvfb
keys_for_letters

# open_dialog MODE TITLE: starts the probe with --hold and waits for its dialog; sets $win.
# The probe's input is a pipe we hold open, so it stays alive after answering until
# finish_probe closes it.
open_dialog() {
  rm -f "$tmp/stdout.txt" "$tmp/hold"
  mkfifo "$tmp/hold"
  "$probe" "$1" "$2" --hold <"$tmp/hold" >"$tmp/stdout.txt" 2>"$tmp/stderr.txt" &
  app=$!
  pids+=("$app")
  exec 9>"$tmp/hold"
  title=$2 win=""
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "the probe ended before its dialog '$title' appeared: $(cat "$tmp/stdout.txt")"
    sleep 0.05
  done
  [ -n "$win" ] || fail "no dialog titled '$title' within 30 s"
  # No window manager: keys go to the window under the pointer.
  xdotool mousemove --window "$win" 300 300
  sleep 0.5  # a sanitizer build draws its first frame late
}

# keep_trying ACTION...: runs the action until the probe answers, every 3 s for up to
# 45 s; fails when it never does. A dialog that has just appeared may not take keys yet,
# and the file list fills after the folder is read; the actions are safe to repeat.
keep_trying() {
  local deadline=$((SECONDS + 45))
  while [ "$SECONDS" -lt "$deadline" ]; do
    "$@"
    for _ in $(seq 60); do
      [ "$(wc -l <"$tmp/stdout.txt")" -ge 2 ] && return 0
      sleep 0.05
    done
  done
  return 1
}

# answer_dialog MODE TITLE ACTION...: opens the dialog and runs the action until it
# answers. Now and then GTK's location bar opens its completion list before the list has
# rows, and the list then takes every key the dialog gets; that dialog is closed and a
# fresh one gets the same keys, once.
answer_dialog() {
  local mode=$1 name=$2
  shift 2
  open_dialog "$mode" "$name"
  keep_trying "$@" && return 0
  echo "note: the dialog '$name' gave no answer within 45 s; trying a fresh one"
  kill "$app" 2>/dev/null || true
  exec 9>&-
  wait "$app" 2>/dev/null || true
  open_dialog "$mode" "$name"
  keep_trying "$@" || fail "the dialog '$name' gave no answer within 45 s, twice"
}

# finish_probe: the answer's first line, after checking that the dialog left the screen
# while the probe still runs, that the locale is unchanged and that the probe ends well.
finish_probe() {
  xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 \
    && fail "the dialog '$title' is still on screen after it answered"
  kill -0 "$app" 2>/dev/null || fail "the probe did not wait for its input to end"
  expect_line "numbers after '$title'" "numbers: C 1.5" "$(sed -n 2p "$tmp/stdout.txt")"
  exec 9>&-
  wait "$app" || fail "probe exit code $?"
  answer=$(head -n 1 "$tmp/stdout.txt")
}

# type_path PATH: enters PATH into the location bar and presses Return. The bar completes
# the name at its end from folder listings that arrive later, and on a busy machine a
# completion that lands between two typed letters eats one of them, or opens a list that
# takes every key after; so the path arrives whole, pasted from the clipboard, in front of a
# placeholder that goes last.
type_path() {
  printf '%s#' "$1" | xclip -selection clipboard -in >/dev/null 9>&-  # it stays to serve the paste: not on the probe's pipe
  xdotool key ctrl+l
  sleep 0.3
  xdotool key ctrl+a BackSpace ctrl+v
  sleep 0.3
  xdotool key End BackSpace
  sleep 0.3
  xdotool key Return
}

# Every dialog opens in the probe's working folder, as the program's open in its own: not
# in GTK's "Recent", where a typed folder and Return are not taken. (Typed in an empty
# folder: the location bar's completion list would otherwise pop up over the typing now
# and then.)
cd "$HOME"
answer_dialog folder "Choose the source folder" type_path "$tmp/Grüße dir"
finish_probe
expect_line "typed folder" "path: $tmp/Grüße dir" "$answer"
echo "ok: folder picker took the typed path '$tmp/Grüße dir'"

cd "$tmp/files"
answer_dialog folder "Take the folder shown" xdotool key Return
finish_probe
expect_line "Return in the folder picker" "path: $tmp/files" "$answer"
echo "ok: the folder picker opened in the probe's folder, and Return took it"

answer_dialog folder "Choose the output folder" xdotool key Escape
finish_probe
expect_line "Escape in the folder picker" "cancelled" "$answer"
echo "ok: Escape cancels the folder picker"

# Only B.JSON and lower.json pass the filter in $tmp/files, where the dialog opens, and the
# list sorts by bytes (the process stays in the "C" locale): B.JSON is the first row.
# Without a filter A.txt would be, and with a case-sensitive one lower.json.
answer_dialog file "Open a JSON file" xdotool key Return
finish_probe
expect_line "first file of the JSON list" "path: $tmp/files/B.JSON" "$answer"
echo "ok: the file dialog lists B.JSON first (A.txt and c.json.txt filtered out)"

answer_dialog file "Open another JSON file" type_path "$tmp/files/lower.json"
finish_probe
expect_line "typed file" "path: $tmp/files/lower.json" "$answer"
echo "ok: the file dialog took the typed path"

answer_dialog file "Open no file" xdotool key Escape
finish_probe
expect_line "Escape in the file dialog" "cancelled" "$answer"
echo "ok: Escape cancels the file dialog"
cd - >/dev/null

# The save dialog starts in the probe's folder with the proposed name in its name field.
# A name typed there goes into that folder; typing a whole path would open the name field's
# completion list, which takes the Return.
type_name() {
  xdotool key ctrl+a BackSpace
  xdotool type --delay 60 "$1"
  sleep 0.3
  xdotool key Return
}
cd "$tmp/Grüße dir"
answer_dialog save "Save the log as proposed" xdotool key Return
finish_probe
expect_line "proposed name" "path: $tmp/Grüße dir/Grüße-log.txt" "$answer"
echo "ok: the save dialog proposed 'Grüße-log.txt' in the probe's folder"

answer_dialog save "Save the log" type_name "Protokoll ü.txt"
cd - >/dev/null
finish_probe
expect_line "typed file name to save" "path: $tmp/Grüße dir/Protokoll ü.txt" "$answer"
echo "ok: the save dialog took the typed path"

answer_dialog save "Save no log" xdotool key Escape
finish_probe
expect_line "Escape in the save dialog" "cancelled" "$answer"
echo "ok: Escape cancels the save dialog; LC_NUMERIC stayed C after every dialog"
