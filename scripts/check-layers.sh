#!/usr/bin/env bash
# Fails when an include crosses a layer the build cannot police (Debian's default include paths put
# Qt Widgets, FFmpeg and libplist within reach of every file):
#   - a Qt Widgets header outside the windows (app/ui/, their tests in tests/ui/, their benchmarks in
#     bench/gui-*, the application's app/main.cpp);
#   - an FFmpeg or libplist header outside app/platform/ (and its tests);
#   - app/platform/ including anything of the layers above it (app/files/, standard C++ and POSIX only,
#     lies beneath every layer);
#   - one tool's folder compiling or including another tool's files (tools/common/ is for both).
# Prints each offending line as FILE:LINE: TEXT.
set -euo pipefail
cd "$(dirname "$0")/.."

widgets_dir=$(pkg-config --variable=includedir Qt6Widgets 2>/dev/null || true)/QtWidgets
[[ -d "$widgets_dir" ]] || widgets_dir=/usr/include/x86_64-linux-gnu/qt6/QtWidgets
if [[ ! -d "$widgets_dir" ]]; then
  echo "check-layers: no Qt Widgets headers found to check against" >&2
  exit 1
fi
# Every class header Qt Widgets installs (QWidget, QPushButton, …), as one alternation.
widget_names=$(find "$widgets_dir" -maxdepth 1 -type f ! -name '*.h' -printf '%f\n' | sort | paste -sd'|')

mapfile -t sources < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.c' '*.cc')
status=0
report() {  # what, then grep output
  local what=$1 lines=$2
  if [[ -n "$lines" ]]; then
    echo "check-layers: $what:" >&2
    echo "$lines" >&2
    status=1
  fi
}

outside() {  # prints the sources not under any of the given prefixes
  local f p keep
  for f in "${sources[@]}"; do
    keep=1
    for p in "$@"; do [[ "$f" == "$p"* ]] && keep=0; done
    (( keep )) && echo "$f"
  done
}

mapfile -t not_ui < <(outside app/ui/ tests/ui/ app/main.cpp bench/gui-)
report "a Qt Widgets header outside app/ui/" \
  "$(grep -nHE "^\s*#\s*include\s*[<\"](QtWidgets/)?(${widget_names}|QtWidgets)(\.h)?[>\"]" "${not_ui[@]}" || true)"

mapfile -t not_platform < <(outside app/platform/ tests/platform/)
report "an FFmpeg or libplist header outside app/platform/" \
  "$(grep -nHE '^\s*#\s*include\s*[<"](libav(format|codec|util|filter|device)|libsw(scale|resample)|libpostproc|plist)/' "${not_platform[@]}" || true)"

mapfile -t platform < <(printf '%s\n' "${sources[@]}" | grep '^app/platform/' || true)
if (( ${#platform[@]} )); then
  report "app/platform/ including a layer above it" \
    "$(grep -nHE '^\s*#\s*include\s*"(app/|tools/|driver/)' "${platform[@]}" | grep -vE '"app/(platform|files)/' || true)"
fi

# The two tools' folders stay apart: neither includes nor compiles the other's files.
report "one tool's folder using another's files" \
  "$( (grep -nHE '^\s*#\s*include\s*"(\.\./)*tools/ostrel/' $(printf '%s\n' "${sources[@]}" | grep '^driver/' || true) /dev/null || true;
      grep -nHE 'tools/ostrel/' driver/vesk-scsi/CMakeLists.txt || true;
      grep -nHE '^\s*#\s*include\s*"(\.\./)*driver/vesk-scsi/' $(printf '%s\n' "${sources[@]}" | grep '^tools/' || true) /dev/null || true) )"

if (( status == 0 )); then echo "check-layers: every include keeps to its layer" >&2; fi
exit "$status"
