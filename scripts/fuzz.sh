#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan, folder build-fuzz), runs the crash
# inputs kept in fuzz/crashes as regression cases, then fuzzes each target for the given seconds
# (default 60) from its seed corpus in fuzz/corpus, and prints executions, coverage and findings.
#
#   scripts/fuzz.sh [seconds] [target...]     FUZZ_JOBS=N runs N targets at once (default 1)
#
# New corpus inputs stay in build-fuzz/corpus; a finding is written to build-fuzz/findings/<target>/
# and makes the script fail. Keep it by copying it into fuzz/crashes/<target>/ with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}
build=build-fuzz

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXLO_BUILD_GUI=OFF -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCHMARKS=OFF \
    -DVEXLO_BUILD_FUZZERS=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target vexlo_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# One target: regressions, then the timed run; its summary line goes to $build/logs/<target>.sum.
run_target() {
  local target=$1 bin="$build/bin/$1" log="$build/logs/$1.log"
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  local regressions=0 regression_result=ok
  if [ -d "fuzz/crashes/$target" ] && [ -n "$(ls -A "fuzz/crashes/$target")" ]; then
    regressions=$(find "fuzz/crashes/$target" -type f | wc -l)
    "$bin" "fuzz/crashes/$target"/* >"$log.regressions" 2>&1 || regression_result=FAILED
  fi
  local status=ok
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=FINDING
  local execs cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-26s %12s %8s %8s %8s %11s  %s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "$(find "$corpus" -type f | wc -l)" "$regressions $regression_result" "$status" \
    >"$build/logs/$target.sum"
}

mkdir -p "$build/logs"
rm -f "$build"/logs/*.sum
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

echo "Fuzzing, ${seconds} s per target:"
printf '%-26s %12s %8s %8s %8s %11s  %s\n' target executions cov features corpus regressions result
failed=0
for target in "${targets[@]}"; do
  cat "$build/logs/$target.sum"
  grep -q 'FAILED\|FINDING' "$build/logs/$target.sum" && failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "Findings: see $build/logs/<target>.log and $build/findings/" >&2
  exit 1
fi
