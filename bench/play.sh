#!/usr/bin/env bash
# The preview player on two cores (taskset -c 0,1): one, two and four 1080p movies at 30 and 60 fps with 1 s
# GOPs, played plain, with a reverse figure, and with x4 and x16 segments, through `ostrel play` with the null
# sound device. For each run: frames shown and dropped, the worst lateness, the longest gap at a turn of the
# reverse figure (beside one frame period), the wall time beside the edited timeline's length (does it keep
# time?), and the peak resident memory. turnGapMs is the worst delay at a turn beyond the natural one (the last
# picture of a pass held for its period, the first of the next due a period later), so 0 is a seamless turn.
#   bench/play.sh                 (builds the release preset's ostrel first)
#   OSTREL_BENCH_MOVIES="1 2"     which movie counts to run (default "1 2 4")
#   OSTREL_BENCH_RATES="30 60"    which frame rates
#   OSTREL_BENCH_CASES="plain reverse x4 x16"
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
counts=${OSTREL_BENCH_MOVIES:-1 2 4}
rates=${OSTREL_BENCH_RATES:-30 60}
cases=${OSTREL_BENCH_CASES:-plain reverse x4 x16}
bench_build ostrel ostrel-full
bin=$(pwd)/build/$preset/tools/ostrel/ostrel

# 20 s of 1080p H.264 at a camera-like 20 Mbit/s with a key frame every second, stereo AAC; made once.
movie_for() {
    bench_movie "play-20s-1080p$1.mp4" -f lavfi -i "testsrc2=size=1920x1080:rate=$1" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" -t 20 \
        -c:v libx264 -preset veryfast -b:v 20M -g "$1" -keyint_min "$1" -pix_fmt yuv420p -c:a aac -b:a 192k
}

# Segment arguments and the edited timeline's length in seconds for each case.
case_args() {
    case $1 in
        plain) echo "--until 8" ;;
        reverse) echo "--segment reverse:2-4 --until 8" ;;  # passes 1, 1/2, 1/2: 8 + 4 + 4 s
        x4) echo "--segment fast:1-19:4" ;;                  # 1 + 4.5 + 1 s
        x16) echo "--segment fast:1-19:16" ;;                # 1 + 1.125 + 1 s
    esac
}
case_length() {
    case $1 in
        plain) echo 8 ;;
        reverse) echo 16 ;;
        x4) echo 6.5 ;;
        x16) echo 3.125 ;;
    esac
}

bench_scratch

printf '%-6s %-4s %-8s %7s %7s %9s %10s %9s %8s %8s %8s\n' movies fps case shown dropped maxLateMs turnGapMs periodMs wallS timelineS peakMiB
for fps in $rates; do
    movie=$(movie_for "$fps")
    for n in $counts; do
        for c in $cases; do
            args=()
            for ((i = 0; i < n; i++)); do args+=(--f "$movie"); done
            # shellcheck disable=SC2207
            args+=($(case_args "$c"))
            /usr/bin/time -f '%M' -o "$dir/rss" taskset -c 0,1 "$bin" play "${args[@]}" --audio null \
                --frames "$dir/frames.tsv" >"$dir/out.json" 2>"$dir/err" || { cat "$dir/err" >&2; exit 1; }
            json=$(cat "$dir/out.json")
            get() { echo "$json" | grep -o "\"$1\": *[0-9.e+-]*" | sed 's/.*: *//'; }
            # The longest gap between the last picture of one pass and the first of the next (per movie).
            # Beyond what the turn itself takes: the last picture of the old pass is held for its period at the old
            # rate and the first of the new one is due a period later at the new rate (passes at 1, 1/2, 1/2).
            gap=$(awk -F'\t' -v p="$(awk -v f="$fps" 'BEGIN { print 1000 / f }')" 'BEGIN { r[1] = 1; r[2] = 0.5; r[3] = 0.5 }
                { if (($2 in pass) && pass[$2] != $4 && pass[$2] != 0 && $4 != 0) {
                      g = ($1 - last[$2]) * 1000 - p / r[pass[$2]] - p / r[$4]; if (g > m) m = g }
                  pass[$2] = $4; last[$2] = $1 }
                END { printf "%.1f", m + 0 }' "$dir/frames.tsv")
            [ "$c" = reverse ] || gap=-
            rss=$(awk '{ printf "%.0f", $1 / 1024 }' "$dir/rss")
            printf '%-6s %-4s %-8s %7s %7s %9.1f %10s %9.1f %8.2f %8s %8s\n' "$n" "$fps" "$c" "$(get shown)" "$(get dropped)" \
                "$(get maxLateMs)" "$gap" "$(awk -v f="$fps" 'BEGIN { print 1000 / f }')" "$(get wallSeconds)" "$(case_length "$c")" "$rss"
        done
    done
done
