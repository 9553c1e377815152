#!/usr/bin/env bash
# GPS logs of one and four hours at 10 fixes a second: reading, the position list and setCurrentTime
# for every second; fails when the per-call time grows with the track or the values leave the plain scan.
#   bench/gps.sh        (builds the release preset's bench_gps first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_build bench_gps
bench_scratch
bin=$(bench_binary bench_gps)
"$bin" "$dir"
