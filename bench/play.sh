#!/usr/bin/env bash
# The preview player on two pinned cores: one, two and four 1080p movies at 30 and 60 fps with 1 s
# GOPs, played plain, with a reverse figure, and with x4 and x16 segments, through `ostrel play` with the null
# sound device. For each run: frames shown and dropped, the worst lateness, the longest gap at a turn of the
# reverse figure (beside one frame period), the wall time beside the edited timeline's length (does it keep
# time?), the peak resident memory and the CPU time (user + system: on a loaded machine the steadier figure).
# turnGapMs is the worst delay at a turn beyond the natural one (the last picture of a pass held for its
# period, the first of the next due a period later), so 0 is a seamless turn. Then the proxy rows (below).
#   bench/play.sh                 (builds the release preset's ostrel first)
#   OSTREL_BENCH_MOVIES="1 2"     which movie counts to run (default "1 2 4"; "" skips these rows)
#   OSTREL_BENCH_RATES="30 60"    which frame rates
#   OSTREL_BENCH_CASES="plain reverse x4 x16"
#   OSTREL_BENCH_CORES=0,1        the two cores (default: the two least busy over one second)
# The load of the machine is printed before and after (uptime, and mpstat when installed): on a shared
# machine, read the rows with it.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
counts=${OSTREL_BENCH_MOVIES-1 2 4}
rates=${OSTREL_BENCH_RATES:-30 60}
cases=${OSTREL_BENCH_CASES:-plain reverse x4 x16}
bench_build ostrel ostrel-full
bin=$(pwd)/build/$preset/tools/ostrel/ostrel

# The two cores with the most idle time over one second (/proc/stat), unless told.
least_busy_cores() {
    { grep '^cpu[0-9]' /proc/stat; sleep 1; grep '^cpu[0-9]' /proc/stat; } |
        awk '{ idle = $5 + $6; total = 0; for (i = 2; i <= NF; i++) total += $i
               if ($1 in t) { d[$1] = (idle - i0[$1]) / (total - t[$1] + 1e-9) } else { i0[$1] = idle; t[$1] = total } }
             END { for (c in d) print d[c], substr(c, 4) }' | sort -rn | head -2 | awk '{ print $2 }' | sort -n | paste -sd,
}
cores=${OSTREL_BENCH_CORES:-$(least_busy_cores)}
echo "cores: $cores; load before: $(uptime)"
if command -v mpstat >/dev/null; then mpstat -P "$cores" 1 1 | tail -n +3; fi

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

# play_row MOVIES KIND CASE PROXY FPS ARGUMENTS...: one run of `ostrel play` on the two cores, one line.
play_row() {
    local n=$1 kind=$2 c=$3 mode=$4 fps=$5
    shift 5
    /usr/bin/time -f '%M %U %S' -o "$dir/rss" taskset -c "$cores" "$bin" play "$@" --audio null \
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
    # With --proxy auto: how many of the movies played from their proxy.
    if [ "$mode" = auto ]; then
        mode="auto$(echo "$json" | grep -o '"playedFromProxy": *\[[^]]*\]' | grep -o true | wc -l)"
    fi
    rss=$(awk '{ printf "%.0f", $1 / 1024 }' "$dir/rss")
    cpu=$(awk '{ printf "%.2f", $2 + $3 }' "$dir/rss")
    printf '%-6s %-9s %-8s %-5s %7s %7s %9.1f %10s %9.1f %8.2f %8s %8s %6s\n' "$n" "$kind" "$c" "$mode" "$(get shown)" \
        "$(get dropped)" "$(get maxLateMs)" "$gap" "$(awk -v f="$fps" 'BEGIN { print 1000 / f }')" "$(get wallSeconds)" \
        "$(case_length "$c")" "$rss" "$cpu"
}

if [ -n "$counts" ]; then
    printf '%-6s %-9s %-8s %-5s %7s %7s %9s %10s %9s %8s %8s %8s %6s\n' movies kind case proxy shown dropped maxLateMs \
        turnGapMs periodMs wallS timelineS peakMiB cpuS
    for fps in $rates; do
        movie=$(movie_for "$fps")
        for n in $counts; do
            for c in $cases; do
                args=()
                for ((i = 0; i < n; i++)); do args+=(--f "$movie"); done
                # shellcheck disable=SC2207
                args+=($(case_args "$c"))
                play_row "$n" "1080p$fps" "$c" off "$fps" "${args[@]}"
            done
        done
    done
fi

# --- proxy rows --------------------------------------------------------------------------------------------
# The same cases with and without preview proxies, side by side in one run: four 1080p60 and four 1080p30
# movies, and one and two 3840 x 2160 movies in H.264 and in HEVC. The proxies are made first (timed, on
# the same two cores, at normal priority as `ostrel proxy` makes them) into a scratch cache folder, so the
# `auto` rows play from proxies that are ready. Then the time each proxy took beside half its movie's
# length (the goal), and its size per minute.
#   OSTREL_BENCH_PROXY_SETS="4:1080p60 4:1080p30 1:2160h264 2:2160h264 1:2160hevc 2:2160hevc"  (COUNT:KIND)
#   OSTREL_BENCH_PROXY_SETS=""   skips the proxy rows
#   OSTREL_BENCH_PROXY_CASES     the cases of the proxy rows (default: the cases above)
proxy_sets=${OSTREL_BENCH_PROXY_SETS-4:1080p60 4:1080p30 1:2160h264 2:2160h264 1:2160hevc 2:2160hevc}
proxy_cases=${OSTREL_BENCH_PROXY_CASES:-$cases}

# 20 s at 30 fps of 3840 x 2160 at a camera-like 60 Mbit/s (H.264 High with CABAC and B-frames as cameras write
# it, or HEVC), key frame every second, stereo AAC; made once.
movie_of_kind() {
    case $1 in
        1080p60) movie_for 60 ;;
        1080p30) movie_for 30 ;;
        2160h264) bench_movie "play-20s-2160p30-h264-high.mp4" -f lavfi -i "testsrc2=size=3840x2160:rate=30" \
            -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" -t 20 \
            -c:v libx264 -preset veryfast -b:v 60M -g 30 -keyint_min 30 -pix_fmt yuv420p -c:a aac -b:a 192k ;;
        2160hevc) bench_movie "play-20s-2160p30-hevc.mp4" -f lavfi -i "testsrc2=size=3840x2160:rate=30" \
            -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" -t 20 \
            -c:v libx265 -preset ultrafast -b:v 40M -x265-params keyint=30:min-keyint=30:log-level=error \
            -tag:v hvc1 -pix_fmt yuv420p -c:a aac -b:a 192k ;;
        *) echo "unknown movie kind $1" >&2; exit 2 ;;
    esac
}
kind_fps() { case $1 in 1080p60) echo 60 ;; *) echo 30 ;; esac; }

if [ -n "$proxy_sets" ]; then
    export XDG_CACHE_HOME=$dir/cache
    echo
    echo "proxies (made with: taskset -c $cores ostrel proxy MOVIE)"
    printf '%-9s %8s %8s %8s %7s %9s %9s\n' kind movieS proxyS cpuS goalS MiB MiBperMin
    declare -A made=()
    for set in $proxy_sets; do
        kind=${set#*:}
        [ -n "${made[$kind]:-}" ] && continue
        made[$kind]=1
        movie=$(movie_of_kind "$kind")
        /usr/bin/time -f '%U %S' -o "$dir/cpu" taskset -c "$cores" "$bin" proxy "$movie" >"$dir/proxy.json" 2>"$dir/err" ||
            { cat "$dir/err" >&2; exit 1; }
        seconds=$(grep -o '"seconds": *[0-9.e+-]*' "$dir/proxy.json" | sed 's/.*: *//')
        bytes=$(grep -o '"bytes": *[0-9]*' "$dir/proxy.json" | sed 's/.*: *//')
        length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
        printf '%-9s %8.1f %8.2f %8.2f %7.1f %9.1f %9.1f\n' "$kind" "$length" "$seconds" \
            "$(awk '{ print $1 + $2 }' "$dir/cpu")" "$(awk -v l="$length" 'BEGIN { print l / 2 }')" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" \
            "$(awk -v b="$bytes" -v l="$length" 'BEGIN { print b / 1048576 * 60 / l }')"
    done
    echo
    printf '%-6s %-9s %-8s %-5s %7s %7s %9s %10s %9s %8s %8s %8s %6s\n' movies kind case proxy shown dropped maxLateMs \
        turnGapMs periodMs wallS timelineS peakMiB cpuS
    for set in $proxy_sets; do
        n=${set%%:*} kind=${set#*:}
        movie=$(movie_of_kind "$kind")
        fps=$(kind_fps "$kind")
        for c in $proxy_cases; do
            for mode in off auto; do
                args=()
                for ((i = 0; i < n; i++)); do args+=(--f "$movie"); done
                # shellcheck disable=SC2207
                args+=($(case_args "$c"))
                play_row "$n" "$kind" "$c" "$mode" "$fps" "${args[@]}" --proxy "$mode"
            done
        done
    done
fi
echo
echo "The GUI half (the window's view counters) is bench/gui-play.sh's, once the window has them."
echo "load after: $(uptime)"
