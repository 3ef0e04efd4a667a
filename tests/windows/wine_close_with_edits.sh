#!/usr/bin/env bash
# The Windows build under Wine: closing the window (Alt+F4) over an edit that was not
# uploaded keeps the window and asks; a logoff asked then is refused (with no tool
# running), where the system can tell with a reason naming the document; "Close anyway"
# then ends the program with 0.
#   wine_close_with_edits.sh EXE QUERY_END_SESSION WINE...
set -euo pipefail
exe=$1 query=$2
shift 2
wine=("$@")
source "$(dirname "$0")/wine_lib.sh"
cp "$exe" "$work/vexlo-tool.exe"
cp "$query" "$work/query_end_session.exe"
start_xvfb
ask() { (cd "$work" && "${wine[@]}" ./query_end_session.exe) 2>/dev/null | tr -d '\r'; }
start_wine_program ./vexlo-tool.exe

make_an_edit 'x1'
# Alt+F4 through the keyboard focus, until the question is drawn where its answer goes.
window_shot "$work/before-question.pnm" || fail "the window went before the close"
asked() { wait_until 3 drawn_at close_anyway "$work/before-question.pnm"; }
for _ in 1 2 3 4 5; do
  to_window windowfocus --sync "$win" || true
  to_window key --clearmodifiers alt+F4 || break
  asked && break
done
kill -0 "$app" 2>/dev/null || fail "the program ended over an edit that was not uploaded"
window_visible || fail "the window closed over an edit that was not uploaded"
asked || fail "Alt+F4 never brought up the question"
# The question shows that the program has taken in the edit: a logoff now is refused for
# it (no tool runs).
answer=$(ask)
grep -qx answer=0 <<<"$answer" || fail "a logoff was allowed over an edit that was not uploaded: $answer"
if ! grep -qx 'reason?' <<<"$answer"; then
  grep -qx 'reason=factory_config.json has edits that were not uploaded.' <<<"$answer" || fail "block reason: $answer"
else
  echo "note: this system cannot report the block reason (no ShutdownBlockReasonQuery)"
fi
echo "ok: a logoff over an edit that was not uploaded is refused"

# The box is centred; "Close anyway" is its first button. Wine may take seconds to end the
# program once its window has gone.
answer_to_end close_anyway "$work/before-question.pnm" 15 || fail "\"Close anyway\" did not end the program"
wait_for_exit 1 || fail "\"Close anyway\" did not end the program"
[ "$code" = 0 ] || fail "exit code $code, expected 0"
[ -s "$work/stderr.txt" ] && fail "the program wrote to stderr"
echo "ok: asked before closing over an edit; closed on \"Close anyway\" with exit code 0"
