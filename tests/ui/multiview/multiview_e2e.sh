#!/usr/bin/env bash
# The real OstrelUtility under Xvfb, driven from outside: the Down key picks the next overlay theme (the
# movies go one above the other), the layout chooser (Ctrl+L) takes a drag of the lower movie onto the
# upper one, OK swaps them in the preview, and the exported movie shows the swapped order. The movies are
# found on screen by their colours, never by fixed positions.
# Exit 77 (skipped) only when no X server can be started.
#   multiview_e2e.sh OSTREL_UTILITY WORK_DIR [SCREENSHOT_DIR]
set -euo pipefail
app=$1
work=$2
shots=${3:-}
for tool in Xvfb xdotool import convert ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/movies" "$work/run" && chmod 700 "$work/run"
# shellcheck source=../e2e/xvfb_session.sh
source "$(dirname "$0")/../e2e/xvfb_session.sh"
start_xvfb

make_movie() {  # name colour tone
  ffmpeg -v error -y -f lavfi -i "color=c=$2:size=640x360:rate=30:d=6" -f lavfi -i "sine=frequency=$3:d=6" \
    -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest "$work/movies/$1.mp4"
}
make_movie camera-a 0xd02828 440
make_movie camera-b 0x2848d0 660

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run"
keep_service_check_local
export PULSE_SERVER="unix:$work/run/no-sound-server"  # the movies play silently
mkdir -p "$TMPDIR"
"$app" --f "$work/movies/camera-a.mp4" --f "$work/movies/camera-b.mp4" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true; }
main_window() { xdotool search --onlyvisible --pid "$app_pid" --name '^OstrelUtility$' 2>/dev/null | head -1; }
# The main window's picture without the right panel (243 wide), whose mirror views show the movies too.
shot() {
  timeout 10 import -window "$(main_window)" "$1.full.png" || return 1  # a window closing mid-capture stalls import
  convert "$1.full.png" -gravity West -crop "$(($(convert "$1.full.png" -format '%w' info:) - 250))x+0+0" +repage "$1"
}
key() {  # the main window, found again when the one found went (a closing alert of the same name)
  local w
  w=$(main_window)
  xdotool windowfocus "$w" 2>/dev/null || true
  sleep 0.2
  xdotool key --window "$w" "$@" 2>/dev/null || { sleep 0.5; xdotool key --window "$(main_window)" "$@"; }
}
# The box of a picture's pixels near a colour, as "x y width height" (nothing when too few).
box() {  # file colour
  local g
  g=$(convert "$1" -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
  read -r w h x y <<<"$g"
  ((w > 150 && h > 80)) || return 1  # a movie, not a progress bar or a thumbnail
  echo "${x#+} ${y#+} $w $h"
}
centre_y() { read -r x y w h <<<"$(box "$1" "$2")"; echo $((y + h / 2)); }
centre_x() { read -r x y w h <<<"$(box "$1" "$2")"; echo $((x + w / 2)); }
both_pictures() { shot "$work/s.png" 2>/dev/null && box "$work/s.png" '#d02828' >/dev/null && box "$work/s.png" '#2848d0' >/dev/null; }

wait_for 60 bash -c "[[ -n \"\$(xdotool search --onlyvisible --pid $app_pid --name '^OstrelUtility$' 2>/dev/null)\" ]]" ||
  fail "the main window did not appear"
wait_for 30 both_pictures || fail "both pictures were not shown"
echo "both movies shown"
sleep 1  # the launch windows are gone and the window has the keyboard
[[ $(centre_y "$work/s.png" '#d02828') -eq $(centre_y "$work/s.png" '#2848d0') ]] || fail "the movies do not start side by side"

# 1. Down: the next theme of the list (one above the other): red on top, blue below.
key Down
stacked() { shot "$work/s.png" && (($(centre_y "$work/s.png" '#d02828') + 40 < $(centre_y "$work/s.png" '#2848d0'))); }
wait_for 30 stacked || fail "Down did not choose the one-above-the-other theme"
[[ -n "$shots" ]] && cp "$work/s.png" "$shots/main-window-theme-stacked.png"

# 2. The layout chooser: drag the lower (blue) movie onto the upper (red) one, then OK (the focused button).
key ctrl+l
chooser_open() { shot "$work/c.png" && (($(centre_y "$work/c.png" '#d02828') < $(centre_y "$work/c.png" '#2848d0'))) &&
                 convert "$work/c.png" -format '%[fx:mean]' info: | awk '{ exit !($1 < 0.5) }'; }
wait_for 30 chooser_open || fail "the layout chooser did not open"
[[ -n "$shots" ]] && cp "$work/c.png" "$shots/layout-chooser-in-window.png"
read -r wx wy <<<"$(xdotool getwindowgeometry --shell "$(main_window)" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')"
read -r bx by bw bh <<<"$(box "$work/c.png" '#2848d0')"
read -r rx ry rw rh <<<"$(box "$work/c.png" '#d02828')"
from_x=$((wx + bx + bw / 2)); from_y=$((wy + by + bh / 2))
to_x=$((wx + rx + rw / 2)); to_y=$((wy + ry + rh / 2))
xdotool mousemove "$from_x" "$from_y"; sleep 0.1
xdotool mousedown 1; sleep 0.05
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove "$from_x" $((from_y + (to_y - from_y) * i / 10)); sleep 0.03
done
sleep 0.2
xdotool mouseup 1
sleep 0.5
swapped_in_chooser() { shot "$work/c.png" && (($(centre_y "$work/c.png" '#2848d0') < $(centre_y "$work/c.png" '#d02828'))); }
wait_for 15 swapped_in_chooser || fail "the drop did not exchange the movies in the chooser"
chooser_width=$bw
key Return
# The preview's cells are larger than the chooser's thumbnails: the chooser has closed.
swapped() { shot "$work/s.png" && (($(centre_y "$work/s.png" '#2848d0') + 40 < $(centre_y "$work/s.png" '#d02828'))) &&
            read -r _ _ w _ <<<"$(box "$work/s.png" '#2848d0')" && ((w > chooser_width + 20)); }
wait_for 60 swapped || fail "OK did not put the blue movie on top in the preview"
[[ -n "$shots" ]] && cp "$work/s.png" "$shots/main-window-after-layout-change.png"

# 3. Export: the blue movie is on top in the exported pictures, the red one below.
alert_up() { (($(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l) > 1)); }
key_until alert_up ctrl+e || fail "no alert before the export"
xdotool key Return
exported() { find "$work/movies" -name '*.mp4' ! -name '.*' ! -name camera-a.mp4 ! -name camera-b.mp4 | grep -q .; }
wait_for 240 exported || fail "the export wrote no movie"
wait_for 30 bash -c "(( \$(xdotool search --onlyvisible --pid $app_pid 2>/dev/null | wc -l) > 1 ))" || fail "no result alert"
xdotool key Return
out=$(find "$work/movies" -name '*.mp4' ! -name '.*' ! -name camera-a.mp4 ! -name camera-b.mp4 | head -1)
ffmpeg -v error -y -ss 1 -i "$out" -frames:v 1 "$work/frame.png"
[[ $(centre_y "$work/frame.png" '#2848d0') -lt $(centre_y "$work/frame.png" '#d02828') ]] ||
  fail "the exported movie does not show the blue movie above the red one"

key ctrl+q
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "closing the main window did not quit"
wait "$app_pid" || fail "OstrelUtility exited with an error"
echo "multiview e2e: ok"
