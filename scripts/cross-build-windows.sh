#!/usr/bin/env bash
# Cross-compiles the wx-free libraries and programs for Windows with MinGW-w64, so that a
# mistake in the Windows code paths fails the build here. No wxWidgets, tests or benchmarks.
# Usage: scripts/cross-build-windows.sh [build folder]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-windows}"
headers="$build/host-headers"

# Links to the header-only libraries of the host, and nothing else of /usr/include.
mkdir -p "$headers"
for item in asio asio.hpp nlohmann; do
  if [ -e "/usr/include/$item" ]; then
    ln -sfn "/usr/include/$item" "$headers/$item"
  fi
done

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DVEXLO_CROSS_HEADER_DIR="$headers" \
  -DVEXLO_BUILD_GUI=OFF -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j2
