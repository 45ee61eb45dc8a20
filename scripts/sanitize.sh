#!/usr/bin/env bash
# Runs the wx-free core tests under AddressSanitizer + UBSan (folder build-asan) and the threaded
# ones (output sink, serial link, flash worker, busy-port registry, the production station's lane
# threads and its log, settings writes, bounds scan) under ThreadSanitizer (folder build-tsan),
# both built with clang. Any report fails the run.
#
#   scripts/sanitize.sh [asan|tsan]...     (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

configure() {  # folder, sanitizer
  local flags="-fsanitize=$2 -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXLO_BUILD_GUI=OFF -DVEXLO_BUILD_BENCHMARKS=OFF "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$2" >/dev/null
}

# With the GUI off, every test program left is a wx-free core test.
run_asan() {
  configure build-asan address,undefined
  cmake --build build-asan -j"$(nproc)"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600
}

threaded_tests=(app_core_tests worker_tests worker_sim_tests vexlo_serial_tests
                vexlo_params_board_tests gcode_core_test)

run_tsan() {
  configure build-tsan thread
  cmake --build build-tsan -j"$(nproc)" --target "${threaded_tests[@]}"
  # Kernels with more address-space randomisation than this TSan runtime knows run it without.
  local norandom=()
  setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
  local failed=0
  for test in "${threaded_tests[@]}"; do
    echo "ThreadSanitizer: $test"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      "${norandom[@]}" "build-tsan/bin/$test" --gtest_brief=1 || failed=1
  done
  return "$failed"
}

if [ ${#kinds[@]} -eq 1 ]; then
  "run_${kinds[0]}"
  exit
fi
# Each kind in a run of its own, so that a failure of one still lets the other run.
failed=0
for kind in "${kinds[@]}"; do
  bash "$0" "$kind" || failed=1
done
exit "$failed"
