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

# click_run CHECK...: clicks the Firmware tab's run button, at (97, 173) of the window at
# 100 %, until the check (a command) succeeds; a few tries, `click_wait` seconds each.
click_wait=5
click_run() {
  local polls=$((click_wait * 10))
  for _ in 1 2 3 4 5; do
    xdotool mousemove --window "$win" 97 173 click 1
    for _ in $(seq "$polls"); do "$@" && return 0; sleep 0.1; done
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

# make_an_edit TEXT: at 100 %, the "Config Editor" tab, then the editor field, then TEXT
# typed into the document. Each step waits a second: under a loaded machine (sanitizers,
# tests side by side) a frame can take that long.
make_an_edit() {
  xdotool mousemove --window "$win" 180 12 click 1
  sleep 1
  xdotool mousemove --window "$win" 400 200 click 1
  sleep 1
  xdotool type --window "$win" "$1"
  sleep 1
}

# wait_for_exit SECONDS: false while the program still runs after that long; once it has
# ended, sets $code to its exit code.
wait_for_exit() {
  for _ in $(seq $(( $1 * 100 ))); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$app" 2>/dev/null && return 1
  code=0
  wait "$app" || code=$?
}

# click_until TRIES X Y CHECK...: clicks the window's point X,Y once a second until the
# command CHECK holds (a button that stays disabled until the last job has ended), at most
# TRIES times; fails at once when the program has ended. True when CHECK came to hold.
click_until() {
  local tries=$1 x=$2 y=$3
  shift 3
  for _ in $(seq "$tries"); do
    kill -0 "$app" 2>/dev/null || fail "the program ended"
    xdotool mousemove --window "$win" "$x" "$y" click 1
    sleep 1
    "$@" && return 0
  done
  return 1
}

# same_bytes A B: B exists and holds the bytes of A.
same_bytes() { [ -f "$2" ] && cmp -s "$1" "$2"; }

# upload_dropped_documents FACTORY CURRENT: with the two files dropped on the Config Editor,
# clicks "▶  Validate and Upload" until data/ in $work holds them (the button is disabled
# while a job runs), and checks both byte for byte.
upload_dropped_documents() {
  click_until 60 87 448 same_bytes "$2" "$work/data/current_config.json" || true
  same_bytes "$1" "$work/data/factory_config.json" ||
    fail "data/factory_config.json does not hold the dropped factory file"
  same_bytes "$2" "$work/data/current_config.json" ||
    fail "data/current_config.json does not hold the dropped current file"
}
