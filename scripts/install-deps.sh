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
  dpkg-dev xz-utils wine wine64
)
# The package checks of scripts/package.sh, and the Windows installer (makensis; 7z lists it).
packages+=(lintian desktop-file-utils unzip nsis p7zip-full)
# clang with its sanitizer and libFuzzer run-time libraries (fuzz targets, sanitizer builds).
packages+=(clang libclang-rt-14-dev)
# Compiler cache for repeated builds.
packages+=(ccache)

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

# The Windows build compiles wxWidgets (and libpng) from Debian's own source packages, which
# `apt-get source` fetches only with a deb-src entry: one is added for the archive this machine
# already uses (scripts/deb-src-entry.sh), or the script stops and says why.
shopt -s nullglob
apt_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
shopt -u nullglob
if ! grep -qsE '^[[:space:]]*(deb-src|Types:.*deb-src)' "${apt_files[@]}"; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  entry=$(bash "$(dirname "$0")/deb-src-entry.sh") || {
    echo "install-deps.sh: cannot add the source packages the Windows build needs" >&2
    exit 1
  }
  case $entry in
    Types:*) file=/etc/apt/sources.list.d/vexlo-debian-src.sources ;;
    *) file=/etc/apt/sources.list.d/vexlo-debian-src.list ;;
  esac
  printf '%s\n' "$entry" | "${sudo_cmd[@]}" tee "$file" >/dev/null
  "${sudo_cmd[@]}" apt-get update
fi
