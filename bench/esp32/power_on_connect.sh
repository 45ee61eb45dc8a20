#!/usr/bin/env bash
# Connects to a simulated ESP32 right after it is powered on, with two busy loops beside it: each
# run starts vexlo-esp32-sim (paced) with a boot delay, during which the chip queues what it is
# sent, and at once runs `vexlo-flash flash_id`. Prints how many runs connected, and with
# --write the time of a 300 KB write_flash at 921600 baud onto a freshly started chip.
#
#   bench/esp32/power_on_connect.sh [--runs N] [--bin FOLDER] [--write]
#
# FOLDER holds vexlo-flash and vexlo-esp32-sim (default build/bin); its vexlo-flash may be swapped
# for another build's with --flash PATH to compare.
set -uo pipefail
cd "$(dirname "$0")/../.."

runs=20
bin=build/bin
flash=""
write=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --flash) flash="$2"; shift 2 ;;
    --write) write=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$flash" ] || flash="$bin/vexlo-flash"
sim="$bin/vexlo-esp32-sim"

work=$(mktemp -d)
busy=()
simPid=""
cleanup() {
  [ -n "$simPid" ] && kill "$simPid" 2>/dev/null && wait "$simPid" 2>/dev/null
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulated chip with the given options; sets simPid and device.
startSim() {
  rm -f "$work/sim.out" "$work/flash.bin" "$work/efuse.txt"
  "$sim" --flash "$work/flash.bin" --efuse "$work/efuse.txt" "$@" >"$work/sim.out" 2>&1 &
  simPid=$!
  device=""
  for _ in $(seq 1 100); do
    device=$(head -n 1 "$work/sim.out" 2>/dev/null)
    [ -n "$device" ] && break
    sleep 0.05
  done
}
stopSim() {
  kill "$simPid" 2>/dev/null
  wait "$simPid" 2>/dev/null
  simPid=""
}

yes >/dev/null &
busy+=($!)
yes >/dev/null &
busy+=($!)

connected=0
for run in $(seq 1 "$runs"); do
  delay=$((300 + (run * 397) % 2700))  # 0.3 to 3 s, a different queue each run
  startSim --boot-delay "$delay"
  if "$flash" --port "$device" --after no_reset flash_id >"$work/run.log" 2>&1; then
    connected=$((connected + 1))
  else
    echo "run $run (boot delay $delay ms) failed: $(grep -v '^$' "$work/run.log" | tail -n 1)"
  fi
  stopSim
done
echo "power-on connects with two busy loops: $connected of $runs"

if [ "$write" = 1 ]; then
  { head -c 180000 /dev/urandom; head -c 127200 /dev/zero; } >"$work/image.bin"  # compresses as firmware does
  startSim --boot-delay 500
  started=$(date +%s.%N)
  if "$flash" --port "$device" --baud 921600 --after no_reset write_flash 0x10000 \
    "$work/image.bin" >"$work/write.log" 2>&1; then
    ended=$(date +%s.%N)
    echo "write_flash 300 KB at 921600 with two busy loops: $(echo "$ended - $started" | bc) s"
  else
    echo "write_flash 300 KB failed: $(tail -n 1 "$work/write.log")"
  fi
  stopSim
fi
[ "$connected" = "$runs" ]
