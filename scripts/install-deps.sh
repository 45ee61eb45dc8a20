#!/usr/bin/env bash
# Installs what building, running and testing Vexlo Laser Tool needs on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev zlib1g-dev nlohmann-json3-dev libasio-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gettext imagemagick fonts-wqy-microhei
  xvfb xauth xdotool
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
)
# clang with its sanitizer and libFuzzer run-time libraries (fuzz targets, sanitizer builds).
packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
