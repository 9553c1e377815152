#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format says; prints the files to format
# (`clang-format -i FILE…` formats them).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.c' '*.cc')
bad=()
for f in "${sources[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if (( ${#bad[@]} )); then
  echo "check-format: ${#bad[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: every file follows .clang-format" >&2
