#!/usr/bin/env bash
# Opening the layout chooser (four movies), the theme list with all 32 thumbnails drawn and the track
# map (an hour's track): each from creation to its first picture, cold in a fresh process, pinned to
# two cores. Goal: under 300 ms each. Prints the median and the worst of the runs (wall and CPU).
#   bench/gui-open.sh [RUNS]     (builds the release preset's bench_gui_open first; offscreen platform
#                                 unless QT_QPA_PLATFORM is set, e.g. xcb under Xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_build bench_gui_open
bin=$(bench_binary bench_gui_open)
runs=${1:-7}
cores=${OSTREL_BENCH_CORES:-0,1}
echo "load: $(uptime | sed 's/.*load average: //')   cores: $cores   platform: ${QT_QPA_PLATFORM:-offscreen}"
status=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for what in chooser themes map; do
  # A run that fails stops the bench with its message: no figure is ever made of a failure.
  results=$(for _ in $(seq "$runs"); do
    taskset -c "$cores" "$bin" "$what" 2>"$err" || { cat "$err" >&2; exit 1; }
  done)
  wall=$(awk '{print $2}' <<<"$results" | sort -n)
  cpu=$(awk '{print $3}' <<<"$results" | sort -n)
  mid=$(((runs + 1) / 2))
  wall_median=$(sed -n "${mid}p" <<<"$wall"); wall_worst=$(tail -1 <<<"$wall")
  cpu_median=$(sed -n "${mid}p" <<<"$cpu"); cpu_worst=$(tail -1 <<<"$cpu")
  printf "%-8s wall median %6.1f ms  worst %6.1f ms   cpu median %6.1f ms  worst %6.1f ms\n" \
    "$what" "$wall_median" "$wall_worst" "$cpu_median" "$cpu_worst"
  awk -v c="$cpu_median" 'BEGIN { exit !(c < 300) }' || status=1
done
exit $status
