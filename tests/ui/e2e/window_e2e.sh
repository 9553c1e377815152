#!/usr/bin/env bash
# The real OstrelUtility under Xvfb, driven from outside as a person would, through its keyboard shortcuts
# and window titles (xdotool), never through pixel positions: open two real movies, see both pictures,
# play, pause, export from the window (ffprobe the movie), and cancel a second export.
# Exit 77 (skipped) only when no X server can be started.
#   window_e2e.sh OSTREL_UTILITY WORK_DIR [SCREENSHOT_DIR]
set -euo pipefail
app=$1
work=$2
shots=${3:-}
for tool in Xvfb xdotool import compare convert ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/movies" "$work/run" && chmod 700 "$work/run"
# shellcheck source=../e2e/xvfb_session.sh
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb

# --- A sound server with a null sink, so both players run as they would on a desktop -------------------
export XDG_RUNTIME_DIR="$work/run"
if command -v pulseaudio >/dev/null; then
  HOME="$work/run" pulseaudio --daemonize=no -n --exit-idle-time=60 --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=e2e rate=48000 format=s16le channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/run/sound.sock" >"$work/pulse.log" 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$work/run/sound.sock"
  wait_for 10 test -S "$work/run/sound.sock" || echo "note: no sound server; the movies play silently"
fi

# --- Two real movies: a red one and a blue one, each with a white bar that moves -------------------------
make_movie() {  # name colour tone
  ffmpeg -v error -y -f lavfi -i "color=c=$2:size=640x360:rate=30:d=8" -f lavfi -i "color=c=white:size=40x360:rate=30:d=8" \
    -f lavfi -i "sine=frequency=$3:d=8" -filter_complex "[0][1]overlay=x='mod(t*160,600)':y=0[v]" -map "[v]" -map 2 \
    -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest "$work/movies/$1.mp4"
}
make_movie camera-a 0xd02828 440
make_movie camera-b 0x2848d0 660

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 OSTREL_VIEW_STATS="$work/views.txt"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
keep_service_check_local
mkdir -p "$TMPDIR"
"$app" --f "$work/movies/camera-a.mp4" --f "$work/movies/camera-b.mp4" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

windows() { xdotool search --all --onlyvisible --pid "$app_pid" 2>/dev/null || true; }
window_count() { windows | wc -l; }
main_window() { xdotool search --all --onlyvisible --pid "$app_pid" --name '^OstrelUtility$' 2>/dev/null | head -1; }
shot() {  # file: the main window as a picture
  timeout 10 import -window "$(main_window)" "$1"  # a window that closes while captured stalls import
}
# Share of the picture's pixels near a colour (ImageMagick's fuzz), 0-100.
share() {  # file colour
  local total near
  total=$(convert "$1" -format '%[fx:w*h]' info:)
  near=$(convert "$1" -fuzz 18% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:mean*w*h]' info:)
  echo $((${near%.*} * 100 / ${total%.*}))
}
# Keys go to the main window with the keyboard focus on it, as after a click (no window manager here); the
# window is found again when the one found went (a closing alert has the same name).
key() {
  local w
  w=$(main_window)
  xdotool windowfocus "$w" 2>/dev/null || true
  sleep 0.2
  xdotool key --window "$w" "$@" 2>/dev/null || { sleep 0.5; xdotool key --window "$(main_window)" "$@"; }
}
one_window() { [[ $(window_count) -eq 1 ]]; }
more_windows() { [[ $(window_count) -gt 1 ]]; }
both_pictures() {
  shot "$work/open.png" 2>/dev/null || return 1
  (($(share "$work/open.png" '#d02828') >= 4 && $(share "$work/open.png" '#2848d0') >= 4))
}

# 1. Both movies open side by side: red and blue are both on screen.
has_main_window() { [[ -n "$(main_window)" ]]; }
wait_for 60 has_main_window || fail "the main window did not appear"
wait_for 30 both_pictures || fail "both pictures were not shown"
[[ -n "$shots" ]] && cp "$work/open.png" "$shots/main-window-two-movies.png"

# 2. Play: the bars move. Pause: they stand still.
moving() {
  shot "$work/a.png"; sleep 0.6; shot "$work/b.png"
  local diff
  diff=$(compare -metric AE -fuzz 5% "$work/a.png" "$work/b.png" null: 2>&1 || true)
  ((${diff%.*} > 2000))
}
key space
wait_for 15 moving || fail "the pictures did not move after Space (play)"
[[ -n "$shots" ]] && shot "$shots/main-window-playing.png"
key space
sleep 1
moving && fail "the pictures still move after Space (pause)"

# 3. Export from the window: the alert, the progress window, the result alert; then ffprobe the movie.
key_until more_windows ctrl+e || fail "no alert before the export"
xdotool key Return
finished() { compgen -G "$work/movies/camera-a*.mp4" | grep -v '/camera-a.mp4$' | grep -q .; }
wait_for 240 finished || fail "the export wrote no movie"
wait_for 30 more_windows || fail "no result alert after the export"
[[ -n "$shots" ]] && import -window "$(windows | tail -1)" "$shots/export-finished-alert.png"
xdotool key Return
wait_for 30 one_window || fail "the result alert did not close"
out=$(compgen -G "$work/movies/camera-a*.mp4" | grep -v '/camera-a.mp4$' | head -1)
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" | sort | tr '\n' ' ')
[[ "$streams" == "aac h264 " ]] || fail "the exported movie has streams '$streams'"
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$out")
((frames > 100)) || fail "the exported movie has only $frames pictures"
mv "$out" "$work/exported.mp4"

# 4. A second export, cancelled: Escape asks, Y confirms; no movie and no hidden file remain, no alert.
key_until more_windows ctrl+e || fail "no alert before the second export"
xdotool key Return
progress_up() { [[ $(window_count) -ge 2 ]]; }
wait_for 30 progress_up || fail "no progress window"
sleep 1
[[ -n "$shots" ]] && import -window "$(windows | tail -1)" "$shots/export-progress.png"
xdotool key Escape
question_up() { [[ $(window_count) -ge 3 ]]; }
wait_for 30 question_up || fail "Escape did not ask whether to stop"
[[ -n "$shots" ]] && import -window "$(windows | tail -1)" "$shots/export-cancel-question.png"
xdotool key y
wait_for 60 one_window || fail "the export window did not close after the cancel"
sleep 1
one_window || fail "an alert followed the cancel"
left=$(find "$work/movies" -name '*.mp4' ! -name camera-a.mp4 ! -name camera-b.mp4 | wc -l)
((left == 0)) || fail "the cancelled export left $left file(s)"

# 5. Quit (the File menu's Quit closes the main window): the application ends and reports its views' counters.
key ctrl+q
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "closing the main window did not quit"
wait "$app_pid" || fail "OstrelUtility exited with an error"
grep -q "view 1 shown" "$work/views.txt" || fail "no view counters written"
echo "window e2e: ok ($(tr '\n' ';' <"$work/views.txt"))"
