#!/usr/bin/env bash
# Builds optimised and runs the benchmarks; each prints its own figures.
#   bounds annotation (at most 2 x cp), scan and export of a million-line job against cp;
#   flashing a 1 MB image at 921600 baud onto the paced simulated ESP32, through the flasher stub
#   and through the ROM loader, reading it back with read_flash, and erasing its flash both ways;
#   writes that leave out what the board already holds against full writes, at 921600 and
#   115200 baud (the same image again, a backup written back, a merged image on an erased chip,
#   an image that differs everywhere, a write cut short and started again);
#   four production lanes flashing that image at once against each lane alone; a station of four
#   automatic lanes, ten boards each, against the ideal; a board pulled mid-write and a passed
#   board put in again (boards written twice, rows missing); four lanes waiting for boards;
#   twenty connects to a simulated ESP32 right after power-on with two busy loops beside.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target gcode_bounds_bench flash_speed_bench \
  changed_write_bench production_lanes_bench production_station_bench vexlo-esp32-sim vexlo-flash
# Every benchmark runs, even after one that misses its target; the status says whether any did.
status=0
echo "== G-code bounds scan and export"
build-bench/bin/gcode_bounds_bench || status=1
echo
echo "== Flashing speed"
build-bench/bin/flash_speed_bench || status=1
echo
echo "== Writing only what the board lacks"
build-bench/bin/changed_write_bench || status=1
echo
echo "== Four production lanes at once"
build-bench/bin/production_lanes_bench || status=1
echo
echo "== A station of automatic lanes, board after board"
build-bench/bin/production_station_bench || status=1
echo
echo "== Connecting right after power-on, two busy loops beside (target: 20 of 20)"
bash bench/esp32/power_on_connect.sh --bin build-bench/bin --write || status=1
exit "$status"
