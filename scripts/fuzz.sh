#!/usr/bin/env bash
# Runs every built fuzzer from its seed corpus (build with `cmake --preset fuzz && cmake --build --preset fuzz`).
#   scripts/fuzz.sh [SECONDS]              each target for SECONDS (default 60); stops at the first failure
#   scripts/fuzz.sh --runs N [TARGET...]   each target (or only those named, e.g. fuzz_mp4) to N executions or
#                                          its first finding, then the next; hours for N = 10000000
# Undefined behaviour, leaks and inputs slower than 10 s are failures. In the --runs mode every finding is kept
# in build/fuzz/artifacts/TARGET/ (crash-*, leak-*, timeout-*) and a table of figures ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=""
seconds=60
if [[ "${1:-}" == "--runs" ]]; then
  runs=${2:?--runs needs a number}
  shift 2
elif [[ $# -gt 0 ]]; then
  seconds=$1
  shift
fi
wanted=("$@")
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
shopt -s nullglob
found=0
summary=()
for f in build/fuzz/tests/fuzz/fuzz_*; do
  [[ -x "$f" && -f "$f" ]] || continue
  name=$(basename "$f")
  if [[ ${#wanted[@]} -gt 0 && ! " ${wanted[*]} " =~ " $name " ]]; then continue; fi
  found=1
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name#fuzz_}
  args=("$corpus")
  [[ -d "$seeds" ]] && args+=("$seeds")
  log=build/fuzz/$name.log
  [[ -n "$runs" ]] && log=build/fuzz/runs/$name.log  # apart from the short runs of the test command
  if [[ -z "$runs" ]]; then
    echo "fuzz: $name for ${seconds}s"
    "$f" -max_total_time="$seconds" -timeout=10 -print_final_stats=0 "${args[@]}" 2>"$log" \
      || { tail -n 40 "$log"; echo "fuzz: $name failed" >&2; exit 1; }
    continue
  fi
  mkdir -p build/fuzz/runs
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$artifacts"
  echo "fuzz: $name to $runs executions (log $log)"
  start=$(date +%s)
  status=0
  # A target stops at its first finding (kept as one file in its artifacts folder); the next one runs on.
  "$f" -runs="$runs" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" "${args[@]}" >"$log" 2>&1 || status=$?
  took=$(( $(date +%s) - start ))
  executed=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1 || true)
  [[ -n "$executed" ]] || executed=$(grep -a -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
  crashes=$(find "$artifacts" -name 'crash-*' | wc -l)
  leaks=$(find "$artifacts" -name 'leak-*' | wc -l)
  timeouts=$(find "$artifacts" -name 'timeout-*' | wc -l)
  ub=$(grep -a -c 'runtime error:' "$log" || true)
  summary+=("$(printf '%-20s %12s %8ss %7s %7s %7s %7s %6s' "$name" "${executed:-?}" "$took" "$crashes" "$leaks" "$timeouts" "$ub" "$status")")
done
[[ $found -eq 1 ]] || echo "fuzz: no fuzzers built"
if [[ -n "$runs" && ${#summary[@]} -gt 0 ]]; then
  printf '%-20s %12s %9s %7s %7s %7s %7s %6s\n' target executions time crashes leaks timeouts ub exit
  printf '%s\n' "${summary[@]}"
fi
