#!/usr/bin/env bash
# Composing 1000 export frames of two 1080p movies with every overlay, beside libx264 encoding the same
# frames at the export's setting 1 in the same run; fails when composing and drawing the overlays take a
# tenth of the encoder's CPU time or more.
#   bench/render.sh [FRAMES] [PRESET] [redraw]   (builds the release preset's bench_render first)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${OSTREL_BENCH_PRESET:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j6 --target bench_render >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bin=$(find build -path "*$preset*" -name bench_render -type f -perm -u+x | head -n1)
QT_QPA_PLATFORM=offscreen "$bin" "${1:-1000}" "$dir" "${2:-medium}" ${3:+"$3"}
