#!/usr/bin/env bash
# The real OstrelUtility under Xvfb: open a real movie, add a slow segment with the panel's button, drag
# its block on the timeline, open Edit > Settings… and cancel it, all from outside (controls found by
# accessible name over AT-SPI, pointer moved with xdotool). Exit 77 (skipped) only when no X server, no
# session bus or no AT-SPI client is there.
#   timeline_e2e.sh OSTREL_UTILITY WORK_DIR [SCREENSHOT]
set -euo pipefail
app=$1
work=$2
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool ffmpeg dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skip: python3-pyatspi is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/run" "$work/tmp" && chmod 700 "$work/run"
# shellcheck source=../e2e/xvfb_session.sh
source "$here/../e2e/xvfb_session.sh"
start_xvfb

ffmpeg -v error -y -f lavfi -i "color=c=0x2848d0:size=640x360:rate=30:d=8" -f lavfi -i "sine=frequency=440:d=8" \
  -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest "$work/movie.mp4"

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
keep_service_check_local
export OSTREL_TEST_APP="$app" OSTREL_TEST_WORK="$work" OSTREL_TEST_SHOT="$shot" OSTREL_TEST_HERE="$here"
# One private session bus for the application and the accessibility client; both end with it.
timeout 180 dbus-run-session -- bash -c '
  "$OSTREL_TEST_APP" --f "$OSTREL_TEST_WORK/movie.mp4" >"$OSTREL_TEST_WORK/app.log" 2>&1 &
  app_pid=$!
  status=0
  /usr/bin/python3 "$OSTREL_TEST_HERE/timeline_e2e.py" "$app_pid" "$OSTREL_TEST_SHOT" || status=$?
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  [[ $status -ne 0 ]] && tail -20 "$OSTREL_TEST_WORK/app.log" >&2
  exit $status
'
