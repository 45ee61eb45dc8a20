#!/usr/bin/env bash
# Pictures every window in English and Chinese under Xvfb, into build/screenshots/ (or $1), also
# at GTK's scale of 2 and, with a Windows build, as Windows shows them at 144 DPI.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target window_gallery
mkdir -p "$out"
VEXLO_GALLERY_DIR="$out" xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/window_gallery
# The production window and a file dialog on a small laptop screen.
VEXLO_GALLERY_DIR="$out" xvfb-run -a -s "-screen 0 1366x768x24" build/bin/window_gallery \
    --gtest_filter=WindowGallery.ProductionWindowOnASmallScreen:WindowGallery.FileDialogOnASmallScreen
# GTK at a scale of 2, as on a high-resolution laptop screen: the windows drawn twice as large,
# with the pictures drawn at 2x.
VEXLO_GALLERY_DIR="$out/gtk-scale-2" GDK_SCALE=2 xvfb-run -a -s "-screen 0 2560x2048x24" \
    build/bin/window_gallery --gtest_filter=WindowGallery.EveryWindowInBothLanguages
ls "$out"
# Every window as Windows shows it at 150 % (144 DPI), under Wine, where there is a Windows build.
if [ -f build-windows/bin/window_check.exe ] && ls build-windows/packages/*-win64.zip >/dev/null 2>&1; then
  bash scripts/wine-window-check.sh build-windows 144 "$out/windows-144dpi" >/dev/null
  ls "$out/windows-144dpi"
else
  echo "no Windows build (scripts/cross-build-windows.sh): no pictures at 144 DPI" >&2
fi
