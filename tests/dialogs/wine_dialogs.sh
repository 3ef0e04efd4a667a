#!/usr/bin/env bash
# Windows' common item dialogs under Wine, on a virtual X server: the folder picker, the
# file dialog and the save dialog open with their titles, take a typed path (wide
# characters intact) and Escape cancels them; the save dialog opens in the folder given and
# proposes its file name. On failure a screenshot is left in OUT_DIR.
#   wine_dialogs.sh PROBE OUT_DIR WINE...
set -euo pipefail
probe=$1 out=$2
shift 2
wine=("$@")
mkdir -p "$out"
source "$(dirname "$0")/../smoke/smoke_lib.sh"
tmp=$work
screen_on_failure() {
  xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/wine-dialogs-failure.png" 2>/dev/null || true
  echo "  screen: $out/wine-dialogs-failure.png"
}
fail_details+=(screen_on_failure)

# Wine sees the Linux file system as drive Z:.
mkdir -p "$tmp/Grüße dir" "$tmp/start here"
: >"$tmp/Config.JSON"
win_tmp="Z:${tmp//\//\\}"

start_xvfb
keys_for_letters  # before Wine starts

# run_dialog MODE TITLE KEYS...: opens the dialog, waits for its window, sends KEYS (a
# text to type when it starts with "type:", else key names) and sets $answer to the
# probe's first line. C's stdout reaches the file only when the probe ends.
run_dialog() {
  local mode=$1 win=""
  title=$2
  shift 2
  "${wine[@]}" "$probe" "$mode" "$title" </dev/null >"$tmp/stdout.txt" 2>"$tmp/stderr.txt" &
  app=$!
  pids+=("$app")
  # Wine's first window on a fresh display can take several seconds on a busy machine.
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "the probe ended before its dialog '$title' appeared: $(cat "$tmp/stdout.txt")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no visible dialog titled '$title' within 60 s"
  # No window manager: give the dialog the keyboard as a click would. On a busy machine the
  # dialog may take the focus late and lose the first keys, so they are sent again (a typed
  # text replaces what is in the field) until it closes, three times at most.
  # A click into the "File name" field (near the bottom right in both kinds of dialog)
  # gives it the keyboard, which focusing the window alone does not always do when Wine's
  # desktop lives on another display.
  local try width height
  eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(WIDTH|HEIGHT)=')"
  width=$WIDTH height=$HEIGHT
  for try in 1 2 3; do
    # The dialog may have closed after the last keys while the probe is still ending.
    xwininfo -id "$win" >/dev/null 2>&1 || break
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool mousemove --window "$win" $((width - 255)) $((height - 43)) click 1 2>/dev/null || break
    sleep 0.5
    for keys in "$@"; do
      case "$keys" in
        # The field's old text goes first (Ctrl+A selects nothing in Wine's edit fields):
        # the save dialog's proposed name, or what an earlier try typed.
        type:*) xdotool key End shift+Home BackSpace; xdotool type --delay 50 "${keys#type:}" ;;
        *) xdotool key "$keys" ;;
      esac
      sleep 0.3
    done
    for _ in $(seq 200); do
      kill -0 "$app" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$app" 2>/dev/null || break
  done
  kill -0 "$app" 2>/dev/null && fail "the dialog '$title' is still open 60 s after the keys, sent three times"
  wait "$app" || fail "probe exit code $? after '$title'"
  answer=$(head -n 1 "$tmp/stdout.txt" | tr -d "\r")  # text-mode stdout ends lines in CR LF
}

expect_line() {  # expect_line WHAT EXPECTED ACTUAL
  [ "$3" = "$2" ] || fail "$1: printed '$3', expected '$2'"
}

run_dialog folder "Choose the source folder" "type:$win_tmp\\Grüße dir" Return
expect_line "typed folder" "path: $win_tmp\\Grüße dir" "$answer"
echo "ok: the folder picker opened with its title and took '$win_tmp\\Grüße dir'"

run_dialog folder "Choose the output folder" Escape
expect_line "Escape in the folder picker" "cancelled" "$answer"
echo "ok: Escape cancels the folder picker"

run_dialog file "Open a JSON file" "type:$win_tmp\\Config.JSON" Return
expect_line "typed file" "path: $win_tmp\\Config.JSON" "$answer"
echo "ok: the file dialog opened with its title and took '$win_tmp\\Config.JSON'"

run_dialog file "Open no file" Escape
expect_line "Escape in the file dialog" "cancelled" "$answer"
echo "ok: Escape cancels the file dialog"

# The dialogs open in the folder they are given (the program gives its own): Return alone
# saves the proposed name there. First of the save dialogs, before Wine remembers a folder.
VEXLO_DIALOG_FOLDER="$win_tmp\\start here" run_dialog save "Save the log where it opens" Return
expect_line "the folder the save dialog opened in" "path: $win_tmp\\start here\\Grüße-log.txt" "$answer"
echo "ok: the save dialog opened in the folder given"

run_dialog save "Save the log" "type:$win_tmp\\Grüße dir\\Protokoll ü.txt" Return
expect_line "typed file name to save" "path: $win_tmp\\Grüße dir\\Protokoll ü.txt" "$answer"
echo "ok: the save dialog opened with its title and took '$win_tmp\\Grüße dir\\Protokoll ü.txt'"

# Return alone takes the proposed name, in whatever folder the dialog starts in.
run_dialog save "Save the log as proposed" Return
case "$answer" in
  "path: "?":\\"*"\\Grüße-log.txt") ;;
  *) fail "the proposed name: printed '$answer', expected a path ending in '\\Grüße-log.txt'" ;;
esac
echo "ok: the save dialog proposed 'Grüße-log.txt' ($answer)"

run_dialog save "Save no log" Escape
expect_line "Escape in the save dialog" "cancelled" "$answer"
echo "ok: Escape cancels the save dialog"
