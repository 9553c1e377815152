# Shared by the window's end-to-end scripts (sourced, after `work` is set and its folder made): the
# clean-up of what they start, the failure line, a bounded wait, and a private Xvfb on a display it
# picks itself. A script that cannot start the X server exits 77 (skipped).
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$work/app.log" ]] && tail -20 "$work/app.log" >&2; exit 1; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 1400x900x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 5>&-
  if ! wait_for 10 test -s "$work/display"; then echo "skip: no X server could be started"; exit 77; fi
  export DISPLAY=":$(head -1 "$work/display")"
}

# Presses a key (the script's own `key`) until the condition after it holds, three tries of 10 s: without a
# window manager Xvfb now and then loses a key sent to a window that has just got the focus back. Only for
# keys that do nothing when pressed again once they took (a shortcut that opens a modal alert).
key_until() {  # condition key...
  local cond=$1; shift
  for _ in 1 2 3; do
    key "$@"
    wait_for 10 "$cond" && return 0
  done
  return 1
}

# Points the application's launch-time online service check at a closed port on this machine, so the
# tests never reach the internet (the check then simply fails; call after XDG_CONFIG_HOME is exported).
keep_service_check_local() {
  mkdir -p "$XDG_CONFIG_HOME/OstrelUtility"
  printf '[General]\nVAQProductionBaseURL=https://127.0.0.1:9/api\n' >>"$XDG_CONFIG_HOME/OstrelUtility/OstrelUtility.ini"
}
