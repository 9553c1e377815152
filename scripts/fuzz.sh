#!/usr/bin/env bash
# Runs every built fuzzer for the given number of seconds (default 60) from its seed corpus.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shopt -s nullglob
found=0
for f in build/fuzz/tests/fuzz/fuzz_*; do
  [[ -x "$f" && -f "$f" ]] || continue
  found=1
  name=$(basename "$f")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name#fuzz_}
  args=("$corpus")
  [[ -d "$seeds" ]] && args+=("$seeds")
  echo "fuzz: $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=0 "${args[@]}" 2>build/fuzz/$name.log \
    || { tail -n 40 build/fuzz/$name.log; echo "fuzz: $name failed" >&2; exit 1; }
done
[[ $found -eq 1 ]] || echo "fuzz: no fuzzers built"
