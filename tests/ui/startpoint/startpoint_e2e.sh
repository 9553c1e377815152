#!/usr/bin/env bash
# The real OstrelUtility under Xvfb: two movies carrying the demo footage's two sound tracks (camera A
# began 2.5 s before camera B), under pictures that tell camera A's time by colour (red before 2 s, green
# from 2 s to 3 s, yellow after). The Playback Point dialog is opened, cancelled (nothing changes), opened
# again and run on its first-minute row, then the movie is exported, all from outside by accessible name
# (AT-SPI); the start points are applied when the first movie shows green at the timeline's start, in the
# preview and in the exported movie. Exit 77 (skipped) only when no X server, no session bus or no AT-SPI
# client is there.
#   startpoint_e2e.sh OSTREL_UTILITY DEMO_FOOTAGE_TOOL FOOTAGE_DIR WORK_DIR [SCREENSHOT_DIR]
set -euo pipefail
app=$1
footage_tool=$2
footage=$3
work=$4
shots=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool import convert ffmpeg dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skip: python3-pyatspi is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/movies" "$work/run" "$work/tmp" && chmod 700 "$work/run"
# shellcheck source=../e2e/xvfb_session.sh
source "$here/../e2e/xvfb_session.sh"
start_xvfb

# The demo footage (made once, shared with the other tests), its sound under coloured pictures.
mapfile -t cameras < <(timeout 300 "$footage_tool" "$footage") || fail "the demo footage could not be made"
((${#cameras[@]} == 2)) || fail "the demo footage tool printed no movies"
ffmpeg -v error -y -i "${cameras[0]}" -filter_complex \
  "color=c=0xd02828:size=640x360:rate=30:d=2[a];color=c=0x28b040:size=640x360:rate=30:d=1[b];color=c=0xe0d020:size=640x360:rate=30:d=24.5[c];[a][b][c]concat=n=3:v=1:a=0[v]" \
  -map "[v]" -map 0:a -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a copy "$work/movies/scene-a.mp4"
ffmpeg -v error -y -i "${cameras[1]}" -f lavfi -i "color=c=0x2848d0:size=640x360:rate=30:d=25" \
  -map 1:v -map 0:a -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a copy -shortest "$work/movies/scene-b.mp4"

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
keep_service_check_local
export PULSE_SERVER="unix:$work/run/no-sound-server"  # the movies play silently
export OSTREL_TEST_APP="$app" OSTREL_TEST_WORK="$work" OSTREL_TEST_SHOTS="$shots" OSTREL_TEST_HERE="$here"
# One private session bus for the application and the accessibility client; both end with it.
timeout 300 dbus-run-session -- bash -c '
  "$OSTREL_TEST_APP" --f "$OSTREL_TEST_WORK/movies/scene-a.mp4" --f "$OSTREL_TEST_WORK/movies/scene-b.mp4" \
    >"$OSTREL_TEST_WORK/app.log" 2>&1 &
  app_pid=$!
  status=0
  /usr/bin/python3 "$OSTREL_TEST_HERE/startpoint_e2e.py" "$app_pid" "$OSTREL_TEST_WORK" "$OSTREL_TEST_SHOTS" || status=$?
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  [[ $status -ne 0 ]] && tail -20 "$OSTREL_TEST_WORK/app.log" >&2
  exit $status
'
