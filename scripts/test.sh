#!/usr/bin/env bash
# Installs what is missing, builds everything, cross-builds the Windows programs and runs them
# under Wine, and runs every test, GUI tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Compiler caching where ccache is installed: a second run, or another clone, compiles only what
# changed. Paths are taken relative to the clone, so clones in other folders share the cache.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD"
fi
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
# Two minutes of flash jobs, eFuse burns, settings writes, updates that keep the settings and
# writes killed part way, against the simulators with faults.
bash scripts/soak.sh --ci
