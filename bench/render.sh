#!/usr/bin/env bash
# Composing 1000 export frames of two 1080p movies with every overlay, beside libx264 encoding the same
# frames at the export's setting 1 in the same run; fails when composing and drawing the overlays take a
# tenth of the encoder's CPU time or more.
#   bench/render.sh [FRAMES] [PRESET] [redraw]   (builds the release preset's bench_render first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_build bench_render
bench_scratch
bin=$(bench_binary bench_render)
QT_QPA_PLATFORM=offscreen "$bin" "${1:-1000}" "$dir" "${2:-medium}" ${3:+"$3"}
