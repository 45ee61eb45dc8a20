#!/usr/bin/env bash
# Pictures every window in English and Chinese under Xvfb, into build/screenshots/ (or $1), also
# at GTK's scale of 2.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target window_gallery
mkdir -p "$out"
VEXLO_GALLERY_DIR="$out" xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/window_gallery
# The production window on a small laptop screen.
VEXLO_GALLERY_DIR="$out" xvfb-run -a -s "-screen 0 1366x768x24" build/bin/window_gallery \
    --gtest_filter=WindowGallery.ProductionWindowOnASmallScreen
# GTK at a scale of 2, as on a high-resolution laptop screen: the windows drawn twice as large,
# with the pictures drawn at 2x.
VEXLO_GALLERY_DIR="$out/gtk-scale-2" GDK_SCALE=2 xvfb-run -a -s "-screen 0 2560x2048x24" \
    build/bin/window_gallery --gtest_filter=WindowGallery.EveryWindowInBothLanguages
ls "$out"
