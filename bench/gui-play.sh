#!/usr/bin/env bash
# The real OstrelUtility window under Xvfb playing movies, pinned with the X server to two cores, no GPU:
#   1. two 1920 x 1080 movies at 60 fps side by side, with a reverse figure on the timeline;
#   2. four 1920 x 1080 movies at 30 fps in the grid;
#   3. the two 1080p60 movies again, the second turned a quarter by its display matrix (shown upright);
#   4. preview proxies: four 1080p60 movies in the grid and one 3840 x 2160 H.264 movie, each first with
#      proxies off (the too-slow notice noted), then while the window makes the proxies (paused; the time
#      until every view plays from its proxy), then playing from the proxies.
# Reports, from the views' own counters, the pictures shown and dropped per view, the CPU time of the
# program and the X server per shown picture, the program's peak memory, and the time from launch to the
# first picture of every view (two 60 s movies). Goal: 0 dropped for two 1080p60 movies, first pictures
# within 2 s, within 700 MiB. Runs 1 to 3 and the "off" rows have proxies turned off.
#   bench/gui-play.sh [SECONDS]     (default 20 s of playing per run; OSTREL_BENCH_CPUS=0,1 picks the cores;
#                                    OSTREL_BENCH_APP=PATH runs another build of OstrelUtility, for paired runs)
#   OSTREL_BENCH_GUI_PROXY=0 skips part 4, =only runs part 4 alone; OSTREL_BENCH_SHOTS=DIR keeps window
#   pictures of part 4 (the proxy progress, the too-slow notice) there; OSTREL_BENCH_GUI_PROXY_SETS="four one"
#   picks its sets; OSTREL_BENCH_GUI_FIRST_ONLY=1 runs the first run alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
seconds=${1:-20}
cpus=${OSTREL_BENCH_CPUS:-0,1}
for tool in Xvfb xdotool ffmpeg taskset; do
  command -v "$tool" >/dev/null || { echo "gui-play: $tool is needed (scripts/setup-deps.sh)" >&2; exit 1; }
done
if [[ -n ${OSTREL_BENCH_APP:-} ]]; then
  app=$OSTREL_BENCH_APP
else
  bench_build OstrelUtility
  app=$(bench_binary OstrelUtility)
fi
bench_scratch
mkdir -p "$dir/run" && chmod 700 "$dir/run"

hd60() {
  bench_movie "$1" -f lavfi -i "testsrc2=size=1920x1080:rate=60:duration=60" -f lavfi -i "sine=frequency=$2:duration=60" \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -shortest
}
hd30() {
  bench_movie "$1" -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" -f lavfi -i "sine=frequency=$2:duration=30" \
    -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -shortest
}
a60=$(hd60 gui-a-1080p60.mp4 440); b60=$(hd60 gui-b-1080p60.mp4 550)
m30=(); for i in 1 2 3 4; do m30+=("$(hd30 "gui-$i-1080p30.mp4" $((300 + 100 * i)))"); done
# A camera mounted sideways: the same pictures with a display matrix that turns them a quarter.
t60=${b60%.mp4}-turned.mp4
[[ -f $t60 ]] || { ffmpeg -nostdin -v error -y -i "$b60" -map 0 -c copy -metadata:s:v:0 rotate=90 -f mp4 "$t60.partial" &&
  mv "$t60.partial" "$t60"; }

hd60s() {
  bench_movie "$1" -f lavfi -i "testsrc2=size=1920x1080:rate=60:duration=20" -f lavfi -i "sine=frequency=$2:duration=20" \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -shortest
}
uhd() {  # as a camera writes 4K: H.264 High with B-frames at 60 Mbit/s, a key frame every second
  bench_movie "gui-2160p30-h264-high.mp4" -f lavfi -i "testsrc2=size=3840x2160:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" -t 20 \
    -c:v libx264 -preset veryfast -b:v 60M -g 30 -keyint_min 30 -pix_fmt yuv420p -c:a aac -b:a 192k
}
part3=${OSTREL_BENCH_GUI_PROXY:-1}
if [[ $part3 != 0 ]]; then
  p60=(); for i in 1 2 3 4; do p60+=("$(hd60s "gui-p$i-1080p60-20s.mp4" $((300 + 100 * i)))"); done
  k4=$(uhd)
fi

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
exec 5>"$dir/display"
taskset -c "$cpus" Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
pids+=($xvfb)
exec 5>&-
for _ in $(seq 50); do [[ -s "$dir/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$dir/display")" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" TMPDIR="$dir"
if command -v pulseaudio >/dev/null; then
  HOME="$dir/run" pulseaudio --daemonize=no -n --exit-idle-time=600 --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=bench rate=48000 format=s16le channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/run/sound.sock" >/dev/null 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$dir/run/sound.sock"
  for _ in $(seq 50); do [[ -S "$dir/run/sound.sock" ]] && break; sleep 0.1; done
fi

export XDG_CACHE_HOME="$dir/cache"
# proxies on|off: the window's setting, as the settings window stores it.
proxies() {
  mkdir -p "$XDG_CONFIG_HOME/OstrelUtility"
  local v=false; [[ $1 == on ]] && v=true
  printf '[General]\nZAVProxyEnabled=%s\n' "$v" >"$XDG_CONFIG_HOME/OstrelUtility/OstrelUtility.ini"
}
proxies off

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # user + system clock ticks
hz=$(getconf CLK_TCK)

# quit PID: Ctrl+Q to its window, again if it is still there after 10 s (a key sent while the window is busy
# can be lost), then a kill: a run never hangs on a window that did not hear it.
alive() { local st; st=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $st != Z* ]]; }  # an exited child is a zombie
quit() {
  local pid=$1 window
  for attempt in 1 2; do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^OstrelUtility$' 2>/dev/null | head -1 || true)
    [[ -n $window ]] && xdotool key --window "$window" ctrl+q 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break 2; sleep 0.1; done
    echo "   (the window did not quit on Ctrl+Q, attempt $attempt)" >&2
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
}

# run LABEL SEGMENT-ARGS... -- MOVIES...
run() {
  local label=$1; shift
  local extra=() movies=()
  while [[ $1 != -- ]]; do extra+=("$1"); shift; done
  shift
  for m in "$@"; do movies+=(--f "$m"); done
  rm -f "$dir/views.txt"
  local launch_ms; launch_ms=$(date +%s%3N)
  local play=(--play); [[ ${FROM_PROXY:-0} == 1 ]] && play=()
  OSTREL_VIEW_STATS="$dir/views.txt" taskset -c "$cpus" "$app" -geometry 1920x1160+0+0 "${movies[@]}" "${extra[@]}" "${play[@]}" \
    >"$dir/app.log" 2>&1 &
  local pid=$!
  # Playing starts once the views show their first pictures (the extraction comes first).
  local window=""
  for _ in $(seq 600); do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^OstrelUtility$' 2>/dev/null | head -1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { echo "gui-play: the window did not open" >&2; cat "$dir/app.log" >&2; exit 1; }
  # Playing starts once every view shows its first picture (the counters appear then); then 2 s to settle.
  for _ in $(seq 300); do [[ -s "$dir/views.txt" ]] && ! grep -q "first_picture_ms 0 " "$dir/views.txt" && break; sleep 0.1; done
  if [[ ${FROM_PROXY:-0} == 1 ]]; then
    # The proxies (in the cache) take over while paused; then Space plays.
    for _ in $(seq 600); do ! grep -q "from_proxy 0" "$dir/views.txt" && break; sleep 0.1; done
    grep -q "from_proxy 0" "$dir/views.txt" && echo "   (not every view took its proxy over: $(tr '\n' ';' <"$dir/views.txt"))"
    xdotool key --window "$window" space
  fi
  sleep 2
  # The views write their counters four times a second: take them with the CPU times at both ends.
  local app0 x0; app0=$(ticks "$pid"); x0=$(ticks "$xvfb"); cp "$dir/views.txt" "$dir/views0.txt"
  sleep "$seconds"
  local app1 x1 hwm; app1=$(ticks "$pid"); x1=$(ticks "$xvfb"); cp "$dir/views.txt" "$dir/views1.txt"
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  quit "$pid"
  [[ -s "$dir/views1.txt" ]] || { echo "gui-play: no view counters" >&2; exit 1; }
  local shown dropped first
  shown=$(( $(awk '{s += $4} END {print s}' "$dir/views1.txt") - $(awk '{s += $4} END {print s}' "$dir/views0.txt") ))
  # Dropped: by the view (a picture replaced before it was painted) or by its player (its moment passed
  # before it was decoded: it never reached the view).
  dropped=$(( $(awk '{s += $6 + $24} END {print s}' "$dir/views1.txt") - $(awk '{s += $6 + $24} END {print s}' "$dir/views0.txt") ))
  first=$(awk -v l="$launch_ms" 'BEGIN {m = 0} {d = $10 - l; if ($10 == 0) d = -1; if (d > m || d < 0) m = d} END {print m}' "$dir/views.txt")
  echo "== $label ($seconds s of playing, cores $cpus)"
  paste -d' ' "$dir/views0.txt" "$dir/views1.txt" |
    awk '{n = NF / 2; printf "   view %s: shown %d, dropped %d by the view and %d by its player (%s)%s%s\n", $2,
      $(n + 4) - $4, $(n + 6) - $6, $(n + 24) - $24,
      $(n + 12), ($(n + 18) == 1 ? ", too-slow notice shown" : ""), ($(n + 20) == 1 ? ", from its proxy" : "")}' 
  awk -v a=$((app1 - app0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" -v n="$shown" -v d="$dropped" \
      -v hwm="$hwm" -v first="$first" 'BEGIN {
    printf "   shown %d (%.1f per second), dropped %d\n", n, n / s, d
    printf "   CPU: program %.1f%% + X server %.1f%% of one core; %.2f ms per shown picture\n", \
      100 * a / hz / s, 100 * x / hz / s, 1000 * (a + x) / hz / (n > 0 ? n : 1)
    printf "   peak memory %.0f MiB; launch to the last view'"'"'s first picture %s ms\n", hwm / 1024, first
  }'
}

# making LABEL MOVIES...: the window opened paused with proxies on and an empty cache; the time until
# every view plays from its proxy, the program's CPU meanwhile, and a picture at the start and midway.
making() {
  local label=$1; shift
  local movies=() shot=${label// /-}
  for m in "$@"; do movies+=(--f "$m"); done
  rm -rf "$XDG_CACHE_HOME" "$dir/views.txt"
  OSTREL_VIEW_STATS="$dir/views.txt" taskset -c "$cpus" "$app" -geometry 1920x1160+0+0 "${movies[@]}" >"$dir/app.log" 2>&1 &
  local pid=$! window=""
  for _ in $(seq 600); do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^OstrelUtility$' 2>/dev/null | head -1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  for _ in $(seq 300); do [[ -s "$dir/views.txt" ]] && ! grep -q "first_picture_ms 0 " "$dir/views.txt" && break; sleep 0.1; done
  local t0 a0 took=-1 midway=0; t0=$(date +%s.%N); a0=$(ticks "$pid")
  for _ in $(seq 9000); do
    if [[ -n ${OSTREL_BENCH_SHOTS:-} && $midway == 0 ]] && awk '$14 == "making" && $16 >= 0.4 {f = 1} END {exit !f}' "$dir/views.txt"; then
      mkdir -p "$OSTREL_BENCH_SHOTS"; import -window root "$OSTREL_BENCH_SHOTS/$shot-making.png" 2>/dev/null || true; midway=1
    fi
    if ! grep -q "from_proxy 0" "$dir/views.txt"; then took=$(echo "$(date +%s.%N) - $t0" | bc); break; fi
    sleep 0.1
  done
  local a1; a1=$(ticks "$pid")
  echo "== $label: making the proxies in the window (paused, cores $cpus)"
  echo "   every view from its proxy after ${took} s (-1: not within 900 s); program CPU $(echo "scale=1; ($a1 - $a0) / $hz" | bc) s"
  echo "   cache: $(du -sh "$XDG_CACHE_HOME" | cut -f1) for $# movies"
  quit "$pid"  # the window found again: the one found at launch may have been a launch window of that name
}

echo "load before: $(uptime)"
if [[ $part3 != only ]]; then
  run "two 1080p60 side by side, reverse figure 5-8 s" --segment reverse:5-8 -- "$a60" "$b60"
  if [[ ${OSTREL_BENCH_GUI_FIRST_ONLY:-0} != 1 ]]; then
    run "four 1080p30 in the grid" -- "${m30[@]}"
    run "two 1080p60 side by side, the second turned a quarter" -- "$a60" "$t60"
  fi
fi
if [[ $part3 != 0 ]]; then
  proxy_seconds=$(( seconds < 15 ? seconds : 15 ))  # the 20 s movies, with the settling time
  for set in ${OSTREL_BENCH_GUI_PROXY_SETS:-four one}; do
    if [[ $set == four ]]; then label="four 1080p60 in the grid"; set_movies=("${p60[@]}"); else label="one 3840x2160 H.264"; set_movies=("$k4"); fi
    proxies off
    if [[ -n ${OSTREL_BENCH_SHOTS:-} && $set == one ]]; then
      ( sleep 6; import -window root "$OSTREL_BENCH_SHOTS/${label// /-}-proxies-off.png" 2>/dev/null ) &
    fi
    seconds=$proxy_seconds run "$label, proxies off" -- "${set_movies[@]}"
    proxies on
    making "$label" "${set_movies[@]}"
    FROM_PROXY=1 seconds=$proxy_seconds run "$label, from the proxies" -- "${set_movies[@]}"
    proxies off
  done
fi
echo "load after: $(uptime)"
