#!/usr/bin/env bash
# tests/windows/wine_run.sh with stand-ins for Wine: a silent quick failure is run once
# more, a program that wrote anything keeps its status and runs once, and output and
# status pass through unchanged.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../windows/wine_run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A stand-in "Wine" that counts its starts in $work/starts and then runs its arguments.
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
echo x >>"$STARTS"
exec "$@"
STANDIN
chmod +x "$work/wine"
export STARTS=$work/starts

# check NAME EXPECTED_STATUS EXPECTED_STARTS EXPECTED_STDOUT COMMAND...
check() {
  local name=$1 want_status=$2 want_starts=$3 want_out=$4
  shift 4
  rm -f "$STARTS" "$work/once"
  out=$("$wine_run" "$work/wine" "$@" 2>"$work/stderr")
  status=$?
  starts=$(wc -l <"$STARTS")
  if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] || [ "$out" != "$want_out" ]; then
    echo "FAIL: $name: status $status (want $want_status), starts $starts (want $want_starts), stdout '$out' (want '$want_out')" >&2
    cat "$work/stderr" >&2
    failed=1
  fi
}

check "passing program" 0 1 "ran" bash -c 'echo ran'
check "failing program with output" 1 1 "[  FAILED  ]" bash -c 'echo "[  FAILED  ]"; exit 1'
check "failing program with only stderr" 2 1 "" bash -c 'echo broken >&2; exit 2'
check "silent start failure, then a run" 0 2 "ran" \
  bash -c '[ -e "$0/once" ] && { echo ran; exit 0; }; touch "$0/once"; exit 5' "$work"
check "silent failure both times" 5 2 "" bash -c 'exit 5'
check "slow silent failure" 4 1 "" bash -c 'sleep 2.2; exit 4'

# The second start is said on stderr, with the first one's status.
rm -f "$work/once"
"$wine_run" "$work/wine" bash -c '[ -e "$0/once" ] && exit 0; touch "$0/once"; exit 5' "$work" 2>"$work/stderr"
grep -q "status 5 .*without any output; starting it once more" "$work/stderr" \
  || { echo "FAIL: the second start is not told on stderr:" >&2; cat "$work/stderr" >&2; failed=1; }
exit $failed
