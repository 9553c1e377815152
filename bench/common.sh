# Sourced by the bench scripts (after they cd to the checkout): the build preset, building what a bench
# runs, where a program was built, a scratch folder removed on exit, and test movies made once.
preset=${OSTREL_BENCH_PRESET:-release}

# bench_build TARGET...: configures the preset and builds those targets.
bench_build() {
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j6 --target "$@" >/dev/null
}

# bench_binary NAME: the full path of a program the preset built.
bench_binary() {
    find "$PWD/build/$preset" -name "$1" -type f -perm -u+x | head -n1
}

# bench_scratch [MKTEMP-ARGUMENTS...]: a fresh folder in $dir, removed when the script ends.
bench_scratch() {
    dir=$(mktemp -d "$@")
    trap 'rm -rf "$dir"' EXIT
}

# bench_movie NAME FFMPEG-ARGUMENTS...: build/<preset>/bench-cache/NAME, made once by ffmpeg from those
# arguments (inputs and encoding; the output is added), written aside and renamed; prints its full path.
bench_movie() {
    local name=$1 cache=$PWD/build/$preset/bench-cache
    shift
    mkdir -p "$cache"
    if [ ! -f "$cache/$name" ]; then
        echo "making $cache/$name (once)..." >&2
        ffmpeg -nostdin -v error -y "$@" -f mp4 "$cache/.$name.partial"
        mv "$cache/.$name.partial" "$cache/$name"
    fi
    echo "$cache/$name"
}
