#!/usr/bin/env bash
# Installs what is missing, builds everything, cross-builds the Windows programs and runs them
# under Wine, and runs every test, GUI tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
bash scripts/cross-build-windows.sh
# The Windows build under Wine, against the simulated boards of the Linux build.
bash scripts/wine-test.sh build build-windows
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
# Each fuzz target briefly, with the crash inputs found so far.
bash scripts/fuzz.sh 5
# The wx-free tests under AddressSanitizer + UBSan, the threaded ones under ThreadSanitizer.
bash scripts/sanitize.sh
# Two minutes of flash jobs, eFuse burns and settings writes against the simulators with faults.
bash scripts/soak.sh --ci
