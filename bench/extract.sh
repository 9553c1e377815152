#!/usr/bin/env bash
# The launch extraction's job on a long camera movie: the sound of a 10-minute 1080p H.264/AAC movie to 16-bit
# stereo WAV at 48000 Hz and at 8000 Hz through `ostrel extract`, beside the ffmpeg command a user would type for
# the same file (`ffmpeg -i MOVIE -vn -ac 2 -ar RATE -c:a pcm_s16le`), run in turn in the same session.
# Prints the median wall time of each and their ratio; fails when ostrel is slower (ratio above 1.0) or when the
# two WAV files differ in length by more than one AAC frame.
#   bench/extract.sh            (builds the release preset's ostrel first; OSTREL_BENCH_RUNS, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
runs=${OSTREL_BENCH_RUNS:-5}
bench_build ostrel
bin=$(pwd)/build/$preset/tools/ostrel/ostrel

# The movie is made once and kept with the build: about 10 minutes, 1080p at 30 fps, stereo AAC at 48 kHz.
movie=$(bench_movie extract-600s-1080p30.mp4 -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" -t 600 \
    -c:v libx264 -preset ultrafast -b:v 16M -pix_fmt yuv420p -c:a aac -b:a 192k)

bench_scratch

# Wall seconds of one run of the command, as a decimal number.
seconds_of() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

data_size() { "$bin" wavinfo "$1" 2>/dev/null | grep -o '"dataSize": *[0-9]*' | grep -o '[0-9]*$'; }

status=0
for rate in 48000 8000; do
    ours=() theirs=()
    for ((i = 0; i < runs; i++)); do
        # In turn, so both see the same machine; a fresh folder each time keeps ostrel's file name the same.
        rm -rf "$dir/ours" && mkdir "$dir/ours"
        ours+=("$(seconds_of "$bin" extract "$movie" --rate "$rate" --out "$dir/ours")")
        theirs+=("$(seconds_of ffmpeg -nostdin -v error -y -i "$movie" -vn -ac 2 -ar "$rate" -c:a pcm_s16le "$dir/ffmpeg.wav")")
    done
    a=$(median "${ours[@]}")
    b=$(median "${theirs[@]}")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
    ours_bytes=$(data_size "$dir/ours/$(basename "${movie%.*}").wav")
    theirs_bytes=$(data_size "$dir/ffmpeg.wav")
    # One AAC frame (1024 frames at 48 kHz) at the output rate, 4 bytes a frame.
    slack=$(( (1024 * rate / 48000 + 1) * 4 ))
    diff=$(( ours_bytes > theirs_bytes ? ours_bytes - theirs_bytes : theirs_bytes - ours_bytes ))
    printf 'extract %5d Hz: ostrel %ss  ffmpeg %ss  ratio %s  (medians of %d; runs ostrel: %s; ffmpeg: %s)  data %d vs %d bytes\n' \
        "$rate" "$a" "$b" "$ratio" "$runs" "${ours[*]}" "${theirs[*]}" "$ours_bytes" "$theirs_bytes"
    if awk -v r="$ratio" 'BEGIN { exit !(r > 1.0) }'; then
        echo "extract $rate Hz: slower than ffmpeg" >&2
        status=1
    fi
    if ((diff > slack)); then
        echo "extract $rate Hz: lengths differ by $diff bytes (more than one codec frame)" >&2
        status=1
    fi
done
exit $status
