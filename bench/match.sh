#!/usr/bin/env bash
# Sound matching on real recordings: accuracy of `ostrel match` over a set of speech and music copies with
# known offsets, then its speed beside a GCC-PHAT aligner (numpy) on four 10-minute soundtracks.
#   bench/match.sh [accuracy|speed]    (both by default; builds the release preset's ostrel first)
# Needs the recordings of `scripts/setup-deps.sh --bench`.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_build ostrel
bin=$(bench_binary ostrel)
bench_scratch
what=${1:-all}
rc=0
if [[ $what == all || $what == accuracy ]]; then
  /usr/bin/python3 bench/match/accuracy.py "$bin" "$dir/accuracy" || rc=1
fi
if [[ $what == all || $what == speed ]]; then
  /usr/bin/python3 bench/match/speed.py "$bin" "$dir/speed" || rc=1
fi
exit $rc
