#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64: vexlotool.exe (with wxWidgets for Windows from
# scripts/build-wx-windows.sh, built once per machine), vexlo-bounds.exe, vexlo-flash.exe and
# vexlo_ports.exe, all linked statically, and packs them with the resource folder as
# <build>/packages/vexlo-laser-tool-<version>-win64.zip, and the same files as the installer
# <build>/packages/vexlo-laser-tool-<version>-setup.exe (scripts/make-installer.sh).
# Usage: scripts/cross-build-windows.sh [build folder]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-windows}"
headers="$build/host-headers"

wx_prefix=$(bash "$root/scripts/build-wx-windows.sh" | tail -n1)

# Links to the header-only libraries of the host, and nothing else of /usr/include.
mkdir -p "$headers"
for item in asio asio.hpp nlohmann; do
  if [ -e "/usr/include/$item" ]; then
    ln -sfn "/usr/include/$item" "$headers/$item"
  fi
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DVEXLO_CROSS_HEADER_DIR="$headers" \
  -DVEXLO_WX_PREFIX="$wx_prefix" -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" \
  -DVEXLO_BUILD_GUI=ON -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j2
(cd "$build" && cpack -G ZIP >/dev/null)
bash "$root/scripts/make-installer.sh" "$build" >/dev/null
ls "$build"/packages/*.zip "$build"/packages/*-setup.exe
