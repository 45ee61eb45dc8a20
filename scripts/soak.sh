#!/usr/bin/env bash
# Fault soak: flash jobs, eFuse burns, updates that keep the board's settings and writes killed
# part way through vexlo-flash against vexlo-esp32-sim, and settings writes against
# vexlo-board-sim, each with random faults drawn from its seed; prints the counts.
#
#   scripts/soak.sh [runs]          runs of each kind (default 200)
#   scripts/soak.sh --ci            the two-minute version of the test command
set -euo pipefail
cd "$(dirname "$0")/.."

arguments=(--runs "${1:-200}")
[ "${1:-}" = "--ci" ] && arguments=(--runs 200 --seconds 100)

if [ ! -f build/build.ninja ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build build -j"$(nproc)" --target vexlo-soak
build/bin/vexlo-soak "${arguments[@]}"
