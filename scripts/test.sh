#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (dev preset) with CTest, the engines alone without
# Qt or FFmpeg, a short bounded run of every fuzzer, and the threaded tests under ThreadSanitizer.
# Ends on CTest's summary. Warnings fail these builds (the test command is what CI runs); a developer's
# own configure leaves them warnings unless asked (-DCMAKE_COMPILE_WARNING_AS_ERROR=ON). A build tree this
# script configured keeps the setting: `cmake --build --compile-no-warning-as-error` overrides it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OSTREL_JOBS:-$(nproc)}  # parallel build and test jobs
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# Includes that cross a layer the build cannot police (Qt Widgets, FFmpeg, libplist, platform upward).
scripts/check-layers.sh
# Paths that differ only in letter case, and reserved identifiers of ours (_Capital, double underscore).
scripts/check-names.sh
# Every C++ file as .clang-format lays it out.
scripts/check-format.sh

# The engines must build with no Qt or FFmpeg include path at all.
cmake --preset engines "$werror" >/dev/null
cmake --build --preset engines -j "$jobs"
ctest --preset engines -j "$jobs" --output-on-failure >/dev/null || ctest --preset engines --rerun-failed --output-on-failure

# Fuzzers (clang, libFuzzer, ASan+UBSan), each for a short bounded time.
if [[ -f tests/fuzz/CMakeLists.txt ]]; then
  cmake --preset fuzz "$werror" >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/fuzz.sh "${OSTREL_FUZZ_SECONDS:-10}"
fi

# ThreadSanitizer over the tests that start threads (label "threads": the session and its main-thread
# queue, the players and their sound, the export, the proxy maker, the open flow, the converter and the
# matching driver), built alone so the step stays short. Reports fail the test (exit 66); the third-party
# ones TSan cannot see through are in tests/tsan.supp with the reason beside each. The preset leaves out
# the PlayerMovie tests, which count the pictures shown against the clock: under the sanitizer's slowdown
# on two cores the decoder falls short of their counts. The player's threads run under it in the movie
# player and session tests.
cmake --preset tsan "$werror" >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

cmake --preset dev "$werror" >/dev/null
cmake --build --preset dev -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --preset dev -j "$jobs"
