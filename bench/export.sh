#!/usr/bin/env bash
# The export beside what a user could run instead: two 60 s 1920 × 1080 30 fps movies side by side with
# every overlay at setting 1 (1920 × 1080, 14 Mbit/s, 30 fps), timed in one run beside
#   (a) an ffmpeg filtergraph that decodes both movies, scales them into the same rectangles, overlays
#       one 500 × 400 PNG and encodes with the same libx264 preset (medium), bit rate and key-frame interval;
#   (b) the limit: libx264 alone, encoding the same 1800 frames from raw video at that preset and bit rate
#       (the raw frames are our own export's, decoded once beforehand; read from the page cache).
# Goal: our export within 1.2 × the limit. Prints hyperfine's table, then wall-clock and CPU figures.
#   bench/export.sh            (OSTREL_BENCH_RUNS runs of each, default 2; needs hyperfine: setup-deps --bench)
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
mkdir -p "$work/ours"
export QT_QPA_PLATFORM=offscreen

ours=("$ostrel" export --f "$in/CLIP_A.MP4" --f "$in/CLIP_B.MP4" --setting 1 --layout 0 --theme 0
      --title "Bench" --gps-movie 1 --out "$work/ours")

# The rectangles our export puts the movies in (bottom-left origin), for the filtergraph.
read -r x0 y0 w0 h0 x1 y1 w1 h1 < <("$ostrel" layout --movies 2 --layout 0 --size 1920x1080 --gps |
  python3 -c 'import json,sys; r=json.load(sys.stdin)["rects"]; print(*[v for q in r for v in q])')
graph="color=c=black:size=1920x1080:rate=30:duration=60[bg];"
graph+="[0:v]scale=${w0}:${h0}[a];[1:v]scale=${w1}:${h1}[b];"
graph+="[bg][a]overlay=${x0}:$((1080 - y0 - h0))[ab];[ab][b]overlay=${x1}:$((1080 - y1 - h1))[ab2];"
graph+="[ab2][2:v]overlay=0:1080-400:shortest=1[out]"
filtergraph="ffmpeg -nostdin -y -loglevel error -i $in/CLIP_A.MP4 -i $in/CLIP_B.MP4 -loop 1 -framerate 30 -i $in/overlay.png \
-filter_complex '$graph' -map '[out]' -map 0:a -c:v libx264 -preset medium -b:v 14M -g 30 -r 30 -pix_fmt yuv420p \
-c:a aac -b:a 128k -t 60 -f mp4 $work/filtergraph.mp4"

# The limit's input: the frames of our export, raw, made once (and so its first, untimed run).
echo "bench/export: one untimed export to make the limit's raw frames" >&2
"${ours[@]}" >/dev/null
first=$(ls "$work"/ours/*.MP4 | head -n1)
ffmpeg -nostdin -y -loglevel error -i "$first" -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
frames=$(( $(stat -c %s "$work/frames.yuv") / (1920 * 1080 * 3 / 2) ))
echo "bench/export: $frames output frames" >&2
limit="ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i $work/frames.yuv \
-frames:v $frames -c:v libx264 -preset medium -b:v 14M -g 30 -f mp4 $work/limit.mp4"

echo "bench/export: load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >&2
hyperfine --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -f $work/ours/*.MP4; cat $work/frames.yuv >/dev/null" \
  -n ours "$(printf '%q ' "${ours[@]}") >/dev/null 2>&1" \
  -n filtergraph "$filtergraph" \
  -n limit "$limit"
echo "bench/export: load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
limit = r["limit"]["mean"]
for name in ("ours", "filtergraph", "limit"):
    x = r[name]
    cpu = x["user"] + x["system"]
    print(f"{name:12s} wall {x['mean']:7.2f} s  ({x['mean'] / limit:4.2f} x limit)  cpu {cpu:7.2f} s  ({cpu / x['mean']:4.1f} cores)")
ratio = r["ours"]["mean"] / limit
print(f"goal: ours within 1.2 x the limit: {'met' if ratio <= 1.2 else 'not met'} ({ratio:.2f} x)")
PY
