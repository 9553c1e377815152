#!/usr/bin/env bash
# The main job on demo footage: builds the release tree, makes the footage of one scene seen by two
# cameras once (camera A began 2.5 s before camera B and carries a GPS log), then exports one movie of
# both side by side: start points from their sound, a slow, a fast and a reverse segment, the GPS
# overlays and a title. Prints where the movie is.
#   scripts/demo.sh            (OSTREL_JOBS caps the build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel demo-footage

ostrel=build/release/tools/ostrel/ostrel
demo=build/demo
mkdir -p "$demo/export"
echo "demo: making the footage (once) in $demo/footage" >&2
mapfile -t cameras < <(build/release/tests/fixtures/demo/demo-footage "$demo/footage")

# The common stretch is camera B's 25 s once camera A's first 2.5 s are skipped.
echo "demo: exporting ${cameras[0]} and ${cameras[1]}" >&2
movie=$("$ostrel" export --f "${cameras[0]}" --f "${cameras[1]}" --sync all \
  --segment slow:3-6:0.5 --segment fast:9-15:4 --segment reverse:18-20 \
  --gps-movie 1 --theme 0 --title "Harbour walk" --setting 1 --out "$demo/export")
echo "demo: the exported movie is $movie" >&2
echo "$movie"
