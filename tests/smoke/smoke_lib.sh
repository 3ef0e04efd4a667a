# Shared by the window tests: sourced, not run, after `set -euo pipefail`. It gives each
# script a scratch folder, `$work`, removed when the script ends; a `pids` array of
# processes ended then (start_xvfb adds its server); and `fail`, which says what went
# wrong with what the program wrote to $work/stderr.txt and ends the script. A script adds
# its own evidence to a failure's report by naming a function in `fail_details`, and its
# own first steps to the cleanup in `cleanup_first`.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.sh"

work=$(mktemp -d)
pids=()
fail_details=()
cleanup_first=()
fail_context=""     # shown after FAIL, for scripts that run several cases
cleanup_settle=0    # seconds the ended processes get to let go of $work

fail() {
  echo "FAIL${fail_context:+ ($fail_context)}: $*" >&2
  [ -s "$work/stderr.txt" ] && sed 's/^/  stderr: /' "$work/stderr.txt" >&2
  local details
  for details in "${fail_details[@]}"; do "$details" >&2 || true; done
  exit 1
}

cleanup() {
  local step p
  for step in "${cleanup_first[@]}"; do "$step" || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep "$cleanup_settle"
  rm -rf "$work"
}
trap cleanup EXIT

window_visible() { xdotool search --onlyvisible --name '^Vexlo Tool$' >/dev/null 2>&1; }

# The points the scripts click come from one table, points.txt beside this file (checked
# headless by window_points_test). point NAME [SCALE]: "X Y" of the row NAME, scaled.
points_file="$(dirname "${BASH_SOURCE[0]}")/points.txt"
point() {
  awk -v n="$1" -v s="${2:-1}" '$1 == n { printf "%d %d\n", $2 * s + 0.5, $3 * s + 0.5; found = 1 }
                                 END { exit !found }' "$points_file" || fail "no point $1 in $points_file"
}

# wait_until SECONDS CHECK...: true as soon as the command CHECK holds, tried every 0.1 s;
# false once SECONDS (whole seconds) have passed without.
wait_until() {
  local deadline=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# window_there: the program runs and its window still exists. A window that has gone
# makes xdotool fail with BadWindow, so no input is sent without asking this first.
window_there() { kill -0 "$app" 2>/dev/null && xwininfo -id "$win" >/dev/null 2>&1; }

# to_window XDOTOOL_ARGS...: input for the window while it is there; false, with nothing
# sent or whatever was sent lost, once it has gone (the program may end between the
# question and the input). A failure with the window still there ends the script.
to_window() {
  window_there || return 1
  xdotool "$@" 2>"$work/xdotool.txt" && return 0
  window_there || return 1
  fail "xdotool $* failed: $(cat "$work/xdotool.txt")"
}

# click_point NAME [BUTTON [SCALE]]: a click at the table's point NAME; false when the
# window has gone. hover_point NAME [SCALE]: the pointer there, nothing pressed.
click_point() {
  local x y
  read -r x y <<<"$(point "$1" "${3:-1}")"
  to_window mousemove --window "$win" "$x" "$y" click "${2:-1}"
}
hover_point() {
  local x y
  read -r x y <<<"$(point "$1" "${2:-1}")"
  to_window mousemove --window "$win" "$x" "$y"
}

# window_shot FILE: the window's picture (PNM) into FILE; false when the window has gone.
window_shot() {
  window_there || return 1
  xwd -silent -id "$win" 2>/dev/null | xwdtopnm 2>/dev/null >"$1" && [ -s "$1" ]
}

# drawn_at NAME BEFORE [SCALE]: what the window shows around the point NAME now differs
# from the picture BEFORE, taken before the input that should draw something there (a
# question's answer, a menu's item): the input arrived and its answer can be clicked.
around_point() {
  local x y
  read -r x y <<<"$(point "$1" "${3:-1}")"
  pnmcut -left $((x - 12)) -top $((y - 5)) -width 24 -height 10 "$2" 2>/dev/null
}
drawn_at() {
  window_shot "$work/drawn-now.pnm" || return 1
  ! cmp -s <(around_point "$1" "$work/drawn-now.pnm" "${3:-1}") <(around_point "$1" "$2" "${3:-1}")
}
# as_before_at NAME BEFORE: the window shows around NAME again what BEFORE shows (the
# question has gone).
as_before_at() {
  window_shot "$work/drawn-now.pnm" || return 1
  cmp -s <(around_point "$1" "$work/drawn-now.pnm") <(around_point "$1" "$2")
}

# no_tool_running: the program has no child process (its tool has ended).
no_tool_running() { ! pgrep -P "$app" >/dev/null; }

# picture_settled: two pictures of the window half a second apart are the same (the frames
# an event asked for have been drawn).
picture_settled() {
  window_shot "$work/settle-a.pnm" || return 1
  sleep 0.5
  window_shot "$work/settle-b.pnm" && cmp -s "$work/settle-a.pnm" "$work/settle-b.pnm"
}

# program_ended: the program is no longer running.
program_ended() { ! kill -0 "$app" 2>/dev/null; }

# answer_to_end POINT BEFORE SECONDS: clicks the answer at POINT, which ends the program,
# and waits up to SECONDS for it to end. The click goes again only while the program runs,
# its window is there and the question is still drawn (the click may have come before the
# question could take it); never into a window that has gone. True when the program ended.
answer_to_end() {
  local name=$1 before=$2 seconds=$3
  for _ in 1 2 3; do
    click_point "$name" || break
    wait_until "$seconds" program_ended && return 0
    drawn_at "$name" "$before" || break
  done
  wait_until "$seconds" program_ended
}

# The status bar, as a picture (the bottom of the window at 100 %); false when the window
# has gone. settled_status_bar keeps it in $work/running-bar.pnm once it has not changed
# for a second (a job's progress drawn); status_changed: it differs from that now.
status_bar() { window_shot "$work/status-shot.pnm" && pnmcut -top 690 -bottom -1 "$work/status-shot.pnm"; }
status_changed() { status_bar >"$work/bar.pnm" && ! cmp -s "$work/running-bar.pnm" "$work/bar.pnm"; }
settled_status_bar() {
  status_bar >"$work/running-bar.pnm" || fail "the window went"
  for _ in $(seq 10); do
    wait_until 1 status_changed || break
    cp "$work/bar.pnm" "$work/running-bar.pnm"
  done
}

# tab_selected NAME [SCALE]: the tab NAME (firmware, filesystem, config, runs) is the
# selected one, read from the window. A label is coloured blue when it is selected and when
# the pointer is over it, so NAME must be coloured and no other label: the selected tab is
# always coloured, and a tab that is only under the pointer leaves it coloured too.
tab_coloured() {
  local x y r g b
  read -r x y <<<"$(point "tab_$1_px" "${2:-1}")"
  read -r r g b <<<"$(pnmcut -left "$x" -top "$y" -width 1 -height 1 "$work/tab-now.pnm" | pnmtoplainpnm | tail -n 1)"
  [ "$b" -gt $((r + 30)) ]
}
tab_selected() {
  local tab
  window_shot "$work/tab-now.pnm" || return 1
  tab_coloured "$1" "${2:-1}" || return 1
  for tab in firmware filesystem config runs; do
    [ "$tab" = "$1" ] || ! tab_coloured "$tab" "${2:-1}" || return 1
  done
}

# click_tab NAME: clicks the tab's label until it is selected, a few tries.
click_tab() {
  for _ in 1 2 3 4 5; do
    click_point "tab_$1" || fail "the window went before the $1 tab was chosen"
    wait_until 5 tab_selected "$1" && return 0
  done
  fail "a click on the $1 tab never selected it"
}

# wait_for_window APP_PID: sets $win to the "Vexlo Tool" window once it is there, then lets
# the program draw for a second. Only a mapped window counts: a renderer that failed to
# start leaves behind a window that was never shown and is already gone.
wait_for_window() {
  local app=$1
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --name '^Vexlo Tool$' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.05
  done
  [ -n "$win" ] || fail "no window"
  # Found is not yet mapped: a screenshot of a window that is not viewable fails (BadMatch).
  for _ in $(seq 200); do
    xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable' && break
    sleep 0.05
  done
  sleep 1
}

# start_program [VAR=VALUE...] COMMAND...: runs the command in $work with those variables
# added, its stderr in $work/stderr.txt; sets $app (added to pids) and, once the window is
# there, $win.
start_program() {
  (cd "$work" && exec env "$@") 2>"$work/stderr.txt" &
  app=$!
  pids+=("$app")
  wait_for_window "$app"
}

# click_run CHECK...: clicks the Firmware tab's run button until the check (a command)
# succeeds; a few tries, `click_wait` seconds each.
click_wait=5
click_run() {
  for _ in 1 2 3 4 5; do
    click_point run_firmware || fail "the window went before the tool was started"
    wait_until "$click_wait" "$@" && return 0
  done
  fail "the click did not start the tool"
}

# wait_for_file PATH SECONDS: false when PATH is still not there after that long.
wait_for_file() {
  for _ in $(seq $(( $2 * 20 ))); do [ -e "$1" ] && return 0; sleep 0.05; done
  [ -e "$1" ]
}

# late_writer_folder: $rec, the folder late_writer records into and waits in for its "go";
# what it recorded goes into a failure's report, and at the end a tool still waiting is let
# go first, since with the program gone its writes then end it at once.
late_writer_folder() {
  rec="$work/rec"
  mkdir -p "$rec"
  fail_details+=(show_record)
  cleanup_first+=(let_the_tool_go)
}
show_record() { [ ! -f "$rec/record.txt" ] || sed 's/^/  record: /' "$rec/record.txt"; }
let_the_tool_go() { touch "$rec/go"; }

# focus_editor: at 100 %, the "Config Editor" tab, then the editor field, until the field
# shows the caret the click gave it (the field's first row changes).
focus_editor() {
  click_tab config
  window_shot "$work/before-edit.pnm" || fail "the window went"
  for _ in 1 2 3; do
    click_point editor_field || fail "the window went"
    wait_until 3 drawn_at editor_first_row "$work/before-edit.pnm" && return 0
  done
  fail "three clicks on the Config Editor's field never gave it the caret"
}

# make_an_edit TEXT: TEXT typed into the document once the editor field has the caret.
# The question a close then asks shows that the edit arrived.
make_an_edit() {
  focus_editor
  to_window type --window "$win" "$1" || fail "the window went while the edit was typed"
}

# wait_for_exit SECONDS [PID]: false while the program (or the process PID, a child of this
# shell) still runs after that long; once it has ended, sets $code to its exit code.
wait_for_exit() {
  local pid=${2:-$app}
  for _ in $(seq $(( $1 * 100 ))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$pid" 2>/dev/null && return 1
  code=0
  wait "$pid" || code=$?
}

# click_until TRIES POINT CHECK...: clicks the table's point POINT until the command
# CHECK holds (a button that stays disabled until the last job has ended), waiting up to a
# second for it after each click, at most TRIES times; fails at once when the program has
# ended. True when CHECK came to hold.
click_until() {
  local tries=$1 name=$2
  shift 2
  for _ in $(seq "$tries"); do
    click_point "$name" || fail "the program ended"
    wait_until 1 "$@" && return 0
  done
  return 1
}

# same_bytes A B: B exists and holds the bytes of A.
same_bytes() { [ -f "$2" ] && cmp -s "$1" "$2"; }

# upload_dropped_documents FACTORY CURRENT: with the two files dropped on the Config Editor,
# clicks "▶  Validate and Upload" until data/ in $work holds them (the button is disabled
# while a job runs), and checks both byte for byte.
upload_dropped_documents() {
  click_until 60 validate_upload same_bytes "$2" "$work/data/current_config.json" || true
  same_bytes "$1" "$work/data/factory_config.json" ||
    fail "data/factory_config.json does not hold the dropped factory file"
  same_bytes "$2" "$work/data/current_config.json" ||
    fail "data/current_config.json does not hold the dropped current file"
}
