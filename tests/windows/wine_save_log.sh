#!/usr/bin/env bash
# The Windows build under Wine: "Save log…" in the log's right-click menu opens the save
# dialog, owned by the program's window, and the name typed there (wide characters intact)
# receives the log as drawn, in CR LF lines. The file's bytes are the check: on a virtual X
# server without a window manager Wine leaves a dialog that has an owner unpainted (black),
# also with a plain window as owner and no OpenGL, while it still takes the keys. Saves a
# screenshot into OUT_DIR.
#   wine_save_log.sh EXE POST_DROP OUT_DIR WINE...
set -euo pipefail
exe=$1 post_drop=$2 out=$3
shift 3
wine=("$@")
mkdir -p "$out"
source "$(dirname "$0")/wine_lib.sh"
screen_on_failure() {
  xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/wine-save-log-failure.png" 2>/dev/null || true
  echo "  screen: $out/wine-save-log-failure.png"
}
fail_details+=(screen_on_failure)
cp "$exe" "$work/vexlo-tool.exe"
mkdir -p "$work/Grüße dir"
win_work="Z:${work//\//\\}"
saved="$work/Grüße dir/Protokoll ü.txt"
start_xvfb
keys_for_letters  # the name typed below has ü and ß
start_wine_program ./vexlo-tool.exe

# A folder dropped on the Firmware tab is refused with a line in the log, which enables
# "Save log…". The "ü" goes as post_drop's %XX escape.
read -r drop_x drop_y <<<"$(point drop_firmware)"
"${wine[@]}" "$post_drop" "$drop_x" "$drop_y" "$win_work\\Gr%C3%BC%C3%9Fe dir" || fail "post_drop could not drop"
line="Drop ignored: the Firmware tab takes no dropped files. Folders go on the Filesystem tab, .json files on the Config Editor."

# The log's menu and, once drawn, its last item.
dialog=""
window_shot "$work/before-menu.pnm" || fail "the window went"
for _ in 1 2 3; do
  click_point log_text 3 || fail "the program ended"
  wait_until 3 drawn_at menu_save_log "$work/before-menu.pnm" || continue
  click_point menu_save_log || fail "the program ended"
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --name '^Save log$' 2>/dev/null | head -n 1) || true
    [ -n "$dialog" ] && break 2
    sleep 0.1
  done
done
[ -n "$dialog" ] || fail "no \"Save log\" dialog"
xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/wine-save-log-dialog.png"

# As in the dialog tests: a click into the "File name" field, the proposed name cleared
# (Ctrl+A selects nothing there), the path typed; again if the keys came too early.
eval "$(xdotool getwindowgeometry --shell "$dialog" | grep -E '^(WIDTH|HEIGHT)=')"
for _ in 1 2 3; do
  # The dialog may have closed after the last keys while the log is still being written.
  xwininfo -id "$dialog" >/dev/null 2>&1 || break
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool mousemove --window "$dialog" $((WIDTH - 255)) $((HEIGHT - 43)) click 1 2>/dev/null || break
  sleep 0.5
  xdotool key End shift+Home BackSpace
  xdotool type --delay 50 "$win_work\\Grüße dir\\Protokoll ü.txt"
  sleep 0.3
  xdotool key Return
  for _ in $(seq 100); do [ -s "$saved" ] && break 2; sleep 0.1; done
done
[ -s "$saved" ] || fail "nothing saved to $saved"
kill -0 "$app" 2>/dev/null || fail "the program ended"
printf '%s\r\n' "$line" >"$work/expected.txt"
cmp -s "$work/expected.txt" "$saved" || { od -c "$saved" | head -n 20 >&2; fail "the saved log differs from the log"; }
sleep 1  # the notice's "ü" is a glyph the font atlas gains on demand, a frame later
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng >"$out/wine-save-log.png"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: \"Save log…\" under Wine wrote the log in CR LF lines to '$win_work\\Grüße dir\\Protokoll ü.txt'"
