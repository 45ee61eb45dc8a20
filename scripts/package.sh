#!/usr/bin/env bash
# Makes both packages and checks them (scripts/check-packages.sh: contents, --version, the
# desktop entry, lintian):
#   build/packages/vexlo-laser-tool_<version>_amd64.deb          (Debian, from the Linux build)
#   build-windows/packages/vexlo-laser-tool-<version>-win64.zip  (Windows, cross-built)
#   build-windows/packages/vexlo-laser-tool-<version>-setup.exe  (its installer, NSIS)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vexlotool vexlo-bounds vexlo-flash vexlo_ports \
  vexlo_package_files
rm -f build/packages/*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/packages/*.deb)
bash scripts/check-packages.sh "$deb"
bash scripts/cross-build-windows.sh build-windows >/dev/null
zip=$(ls build-windows/packages/*.zip)
setup=$(ls build-windows/packages/*-setup.exe)
bash scripts/check-packages.sh "$zip" "$setup"
ls -1 "$PWD/$deb" "$PWD/$zip" "$PWD/$setup"
