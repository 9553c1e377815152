#!/usr/bin/env bash
# The export beside what a user could run instead: two 60 s 1920 × 1080 30 fps movies side by side with
# every overlay at setting 1 (1920 × 1080, 14 Mbit/s, 30 fps), timed in one run beside
#   (a) an ffmpeg filtergraph that decodes both movies, scales them into the same rectangles, overlays
#       one 500 × 400 PNG and encodes with the same libx264 preset (medium), bit rate and key-frame interval;
#   (b) the limit: libx264 alone, encoding the same 1800 frames from raw video at that preset and bit rate
#       (the raw frames are our own export's, decoded once beforehand; read from the page cache).
# Every command is pinned to the same cores (CPUS=, default two: 0,1), as on a laptop where the encoder has
# no cores to spare. Goal: our export within 1.25 × the limit on two and three cores, 1.1 × on all of them.
# Prints hyperfine's table, then wall-clock and CPU figures, and the CPU each command spends per output
# frame beyond the limit's (the encoder's own share).
#   bench/export.sh                  (OSTREL_BENCH_RUNS runs of each, default 2; needs hyperfine: setup-deps --bench)
#   CPUS=0-2 bench/export.sh         pinned to cores 0, 1 and 2; CPUS=all: not pinned
#   MOVIES=4 bench/export.sh         four 1080p movies (the two clips twice) in layout 5, the two-by-two grid,
#                                    instead of two in layout 0 (LAYOUT= picks another that takes four)
#   BEFORE=path/to/ostrel bench/export.sh   also times another build of the tool, in the same run
# OSTREL_EXPORT_DECODER_THREADS / OSTREL_EXPORT_ENCODER_THREADS override the export's thread choice, to measure it.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
runs=${OSTREL_BENCH_RUNS:-2}
bench_build ostrel bench_export_inputs
ostrel=build/$preset/tools/ostrel/ostrel
in=build/bench-export/inputs
build/$preset/bench/bench_export_inputs "$in"

work=$(mktemp -d build/bench-export/run.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours" "$work/before"
export QT_QPA_PLATFORM=offscreen

cpus=${CPUS:-0,1}
pin=()
[ "$cpus" = all ] || pin=(taskset -c "$cpus")
movies=${MOVIES:-2}
case $movies in
  2) clips=(CLIP_A CLIP_B); layout=${LAYOUT:-0} ;;
  4) clips=(CLIP_A CLIP_B CLIP_A CLIP_B); layout=${LAYOUT:-5} ;;
  *) echo "bench/export: MOVIES must be 2 or 4" >&2; exit 2 ;;
esac
movieArgs=()
for c in "${clips[@]}"; do movieArgs+=(--f "$in/$c.MP4"); done
ours=("${pin[@]}" "$ostrel" export "${movieArgs[@]}" --setting 1 --layout "$layout" --theme 0
      --title "Bench" --gps-movie 1 --out "$work/ours")
before=()
if [ -n "${BEFORE:-}" ]; then
  before=("${pin[@]}" "$(realpath "$BEFORE")" export "${movieArgs[@]}" --setting 1 --layout "$layout" --theme 0
          --title "Bench" --gps-movie 1 --out "$work/before")
fi

# The rectangles our export puts the movies in (bottom-left origin), for the filtergraph.
mapfile -t rects < <("$ostrel" layout --movies "$movies" --layout "$layout" --size 1920x1080 --gps |
  python3 -c 'import json,sys; [print(*q) for q in json.load(sys.stdin)["rects"]]')
graph="color=c=black:size=1920x1080:rate=30:duration=60[bg];"
inputs="" last="bg"
for i in "${!rects[@]}"; do
  read -r x y w h <<<"${rects[$i]}"
  inputs+=" -i $in/${clips[$i]}.MP4"
  graph+="[$i:v]scale=${w}:${h}[m$i];[$last][m$i]overlay=${x}:$((1080 - y - h))[o$i];"
  last="o$i"
done
graph+="[$last][${#rects[@]}:v]overlay=0:1080-400:shortest=1[out]"
filtergraph="${pin[*]} ffmpeg -nostdin -y -loglevel error $inputs -loop 1 -framerate 30 -i $in/overlay.png \
-filter_complex '$graph' -map '[out]' -map 0:a -c:v libx264 -preset medium -b:v 14M -g 30 -r 30 -pix_fmt yuv420p \
-c:a aac -b:a 128k -t 60 -f mp4 $work/filtergraph.mp4"

# The limit's input: the frames of our export, raw, made once (and so its first, untimed run).
echo "bench/export: one untimed export to make the limit's raw frames" >&2
"${ours[@]}" >/dev/null
first=$(ls "$work"/ours/*.MP4 | head -n1)
ffmpeg -nostdin -y -loglevel error -i "$first" -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
frames=$(( $(stat -c %s "$work/frames.yuv") / (1920 * 1080 * 3 / 2) ))
echo "bench/export: $frames output frames" >&2
limit="${pin[*]} ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i $work/frames.yuv \
-frames:v $frames -c:v libx264 -preset medium -b:v 14M -g 30 -f mp4 $work/limit.mp4"

echo "bench/export: $movies movies in layout $layout, pinned to cores: $cpus" >&2
echo "bench/export: load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >&2
commands=(-n ours "$(printf '%q ' "${ours[@]}") >/dev/null 2>&1")
[ ${#before[@]} -eq 0 ] || commands+=(-n before "$(printf '%q ' "${before[@]}") >/dev/null 2>&1")
hyperfine --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -f $work/ours/*.MP4 $work/before/*.MP4; cat $work/frames.yuv >/dev/null" \
  "${commands[@]}" \
  -n filtergraph "$filtergraph" \
  -n limit "$limit"
echo "bench/export: load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$work/times.json" "$frames" "$cpus" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
frames, cpus = int(sys.argv[2]), sys.argv[3]
goal = 1.25 if cpus != "all" else 1.1
limit = r["limit"]["mean"]
limitCpu = r["limit"]["user"] + r["limit"]["system"]
for name in ("ours", "before", "filtergraph", "limit"):
    if name not in r:
        continue
    x = r[name]
    cpu = x["user"] + x["system"]
    beyond = (cpu - limitCpu) / frames * 1000
    print(f"{name:12s} wall {x['mean']:7.2f} s  ({x['mean'] / limit:4.2f} x limit)  cpu {cpu:7.2f} s  ({cpu / x['mean']:4.1f} cores)"
          f"  {cpu / frames * 1000:5.1f} ms cpu/frame, {beyond:5.1f} beyond the limit's")
ratio = r["ours"]["mean"] / limit
print(f"goal: ours within {goal} x the limit: {'met' if ratio <= goal else 'not met'} ({ratio:.2f} x)")
PY
