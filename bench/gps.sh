#!/usr/bin/env bash
# GPS logs of one and four hours at 10 fixes a second: reading, the position list and setCurrentTime
# for every second; fails when the per-call time grows with the track or the values leave the plain scan.
#   bench/gps.sh        (builds the release preset's bench_gps first)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${OSTREL_BENCH_PRESET:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j6 --target bench_gps >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bin=$(find build -path "*$preset*" -name bench_gps -type f -perm -u+x | head -n1)
"$bin" "$dir"
