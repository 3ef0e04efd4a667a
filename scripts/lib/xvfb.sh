# Sourced, not run, by every script that starts a virtual X server.

# start_xvfb [SCREEN]: starts Xvfb on a display it picks itself (-displayfd: runs side by
# side never race for a number), exports DISPLAY, sets xvfb_pid and adds it to the
# caller's `pids` array for its cleanup to kill. SCREEN is WIDTHxHEIGHTxDEPTH, 1280x900x24
# unless given. -noreset: a server that resets when its last client leaves would refuse
# the next client for a moment. Ends the script when no server comes up.
start_xvfb() {
  local screen=${1:-1280x900x24} fifo number
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vexlo-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  if ! read -r -t 30 number <"$fifo"; then
    rm -f "$fifo"
    kill "$xvfb_pid" 2>/dev/null || true
    echo "FAIL: Xvfb did not start" >&2
    exit 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# keys_for_letters: the letters the scripts type beyond ASCII (ü, ß) get keys of their own,
# before any client starts. xdotool would otherwise map each onto a spare key just while
# typing it, and a client that has not yet taken in the changed map reads another letter
# ("Grßße" for "Grüße" on a busy machine).
keys_for_letters() { xmodmap -e "keycode any = udiaeresis Udiaeresis" -e "keycode any = ssharp"; }
