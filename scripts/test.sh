#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (dev preset) with CTest, the engines alone without
# Qt or FFmpeg, and a short bounded run of every fuzzer. Ends on CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OSTREL_JOBS:-$(nproc)}  # parallel build and test jobs

# Includes that cross a layer the build cannot police (Qt Widgets, FFmpeg, libplist, platform upward).
scripts/check-layers.sh
# Every C++ file as .clang-format lays it out.
scripts/check-format.sh

# The engines must build with no Qt or FFmpeg include path at all.
cmake --preset engines >/dev/null
cmake --build --preset engines -j "$jobs"
ctest --preset engines -j "$jobs" --output-on-failure >/dev/null || ctest --preset engines --rerun-failed --output-on-failure

# Fuzzers (clang, libFuzzer, ASan+UBSan), each for a short bounded time.
if [[ -f tests/fuzz/CMakeLists.txt ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/fuzz.sh "${OSTREL_FUZZ_SECONDS:-10}"
fi

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --preset dev -j "$jobs"
