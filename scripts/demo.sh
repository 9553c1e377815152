#!/usr/bin/env bash
# The main job on demo footage: builds the release tree, makes the demo movie once (H.264 + AAC with a
# creation time, as a camera writes it) and reads its metadata with `ostrel mp4info`.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${OSTREL_JOBS:-$(nproc)}"

demo=build/demo
movie=$demo/demo.mp4
mkdir -p "$demo"
if [[ ! -f "$movie" ]]; then
  # Written under a hidden name and renamed, so an interrupted run never leaves half a movie behind.
  tmp=$demo/.demo.$$.mp4
  trap 'rm -f "$tmp"' EXIT
  ffmpeg -nostdin -y -loglevel error \
    -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001:duration=10" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 \
    -metadata creation_time=2024-06-01T09:30:00Z -f mp4 "$tmp"
  mv "$tmp" "$movie"
  trap - EXIT
fi
echo "demo: ostrel mp4info $movie" >&2
build/release/tools/ostrel/ostrel mp4info "$movie"
