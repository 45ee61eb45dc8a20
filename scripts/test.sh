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
