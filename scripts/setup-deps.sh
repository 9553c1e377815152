#!/usr/bin/env bash
# The one list of Debian packages OstrelUtility needs to build, test and benchmark.
# Idempotent: installs only what is missing, prints nothing when everything is there,
# stops loudly when apt-get fails.
#   scripts/setup-deps.sh          build + test packages
#   scripts/setup-deps.sh --bench  also the tools the benchmarks compare against
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config git
  clang libfuzzer-14-dev libclang-rt-14-dev     # fuzzers, LeakSanitizer
  libgtest-dev libgmock-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libx264-dev
  qt6-base-dev libgl-dev                        # Qt Core/Gui/Widgets/Network/DBus
  libplist-dev libplist-utils
  libfftw3-dev
  libxml2-dev
  libpulse-dev pulseaudio pulseaudio-utils
  iso-codes
  fonts-dejavu-core
  openssl ca-certificates
  python3 python3-numpy
  qemu-system-x86 busybox-static cpio kmod    # end-to-end driver test in a VM
  sox espeak-ng                               # real speech for sound-matching fixtures
  strace
  xvfb xdotool x11-utils imagemagick            # end-to-end tests of the window under a real X server
  python3-pyatspi at-spi2-core dbus             # ... reaching its controls by accessible name
  clang-format                                  # the format check of the test command
)
bench=(hyperfine soundstretch rubberband-cli heaptrack time
  pocketsphinx-testdata drascula-music       # real speech and music for the sound-matching accuracy set
)

want=("${build[@]}")
[[ "${1:-}" == "--bench" ]] && want+=("${bench[@]}")

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  "$(dirname "$0")/fetch-test-kernel.sh"  # the driver's end-to-end test boots it
  exit 0
fi

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
echo "setup-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq >/dev/null; then
  echo "setup-deps: apt-get update failed" >&2; exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/setup-deps.$$.log 2>&1; then
  cat /tmp/setup-deps.$$.log >&2
  echo "setup-deps: apt-get install failed for: ${missing[*]}" >&2
  rm -f /tmp/setup-deps.$$.log; exit 1
fi
rm -f /tmp/setup-deps.$$.log
"$(dirname "$0")/fetch-test-kernel.sh"  # the driver's end-to-end test boots it
