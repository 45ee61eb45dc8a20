#!/usr/bin/env bash
# Makes both packages:
#   build/packages/vexlo-laser-tool_<version>_amd64.deb          (Debian, from the Linux build)
#   build-windows/packages/vexlo-laser-tool-<version>-win64.zip  (Windows, cross-built)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vexlotool vexlo-bounds vexlo-flash vexlo_menu_icon
(cd build && cpack -G DEB >/dev/null)
bash scripts/cross-build-windows.sh build-windows >/dev/null
ls -1 "$PWD"/build/packages/*.deb "$PWD"/build-windows/packages/*.zip
