#!/usr/bin/env bash
# The main job on demo footage: builds the release tree, makes the footage of one scene seen by two
# cameras once (camera A began 2.5 s before camera B and carries a GPS log), then, when a display is
# there, opens both in the OstrelUtility window. Without a display (or with --headless) it exports one
# movie of both side by side instead: start points from their sound, a slow, a fast and a reverse
# segment, the GPS overlays and a title, and prints where the movie is.
#   scripts/demo.sh [--headless]   (OSTREL_JOBS caps the build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel OstrelUtility demo-footage

ostrel=build/release/tools/ostrel/ostrel
demo=build/demo
mkdir -p "$demo/export"
echo "demo: making the footage (once) in $demo/footage" >&2
mapfile -t cameras < <(build/release/tests/fixtures/demo/demo-footage "$demo/footage")

app=build/release/app/ui/main/OstrelUtility
if [[ "${1:-}" != "--headless" && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  echo "demo: opening ${cameras[0]} and ${cameras[1]} in the window" >&2
  exec "$app" --f "${cameras[0]}" --f "${cameras[1]}"
fi

# The common stretch is camera B's 25 s once camera A's first 2.5 s are skipped.
echo "demo: exporting ${cameras[0]} and ${cameras[1]}" >&2
movie=$("$ostrel" export --f "${cameras[0]}" --f "${cameras[1]}" --sync all \
  --segment slow:3-6:0.5 --segment fast:9-15:4 --segment reverse:18-20 \
  --gps-movie 1 --theme 0 --title "Harbour walk" --setting 1 --out "$demo/export")
echo "demo: the exported movie is $movie" >&2
echo "$movie"
echo "demo: no display here; on a desktop the same command opens the window:" >&2
echo "demo:   $app --f ${cameras[0]} --f ${cameras[1]}" >&2
