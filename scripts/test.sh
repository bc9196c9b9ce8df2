#!/usr/bin/env bash
# test.sh [STAGE...]: builds and runs the tests, stage by stage:
#   normal    the normal build, every test (the macOS arm64 build check among
#             them)
#   macos     the macOS platform layer built for Linux over the BSD shim,
#             every test
#   asan      an ASan+UBSan build, every test
#   tsan      a TSan build, the tests labelled `threads`
#   fuzz      the libFuzzer targets (clang), each for a short fixed time
#   windows   the Windows x64 cross-build, every test under Wine but those
#             labelled `in-process-modules`; simulated modules and test peers
#             run in a kemo-module-sim process of this host, outside Wine,
#             and the network demo drives three of them through kemo.dll;
#             the test programs and a test copy of kemo.dll run on the
#             coarse tick count of a Windows machine (tests/windows/)
# With no STAGE it runs them all, in that order. Labels come from
# tests/labels.cmake. Installs missing packages first, so it works on a fresh
# machine. Prints each stage's counts and the total at the end. Builds and
# test runs use every core, or KEMO_TEST_JOBS of them when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(normal macos asan tsan fuzz windows)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  if [[ ! " ${all_stages[*]} " =~ " ${stage} " ]]; then
    echo "usage: $0 [STAGE...], each STAGE one of: ${all_stages[*]}" >&2
    exit 2
  fi
done

./scripts/install-deps.sh

jobs=${KEMO_TEST_JOBS:-$(nproc)}
export KEMO_TEST_JOBS=$jobs
ctest_args=(--output-on-failure --no-tests=error -j "$jobs" --timeout 600)
passed=0
failed=0
status=0
summary=()

# run_ctest STAGE BUILD_DIR [extra ctest args...]: runs ctest, adds its counts.
run_ctest() {
  local stage=$1 dir=$2
  shift 2
  local log
  log=$(mktemp)
  if ! ctest --test-dir "$dir" "${ctest_args[@]}" "$@" 2>&1 | tee "$log"; then
    status=1
  fi
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    status=1
    summary+=("${stage}: no test result")
  else
    bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    summary+=("${stage}: $((total - bad)) passed, ${bad} failed")
  fi
  rm -f "$log"
}

stage_normal() {
  echo "== normal build"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs"
  run_ctest normal build
}

stage_macos() {
  echo "== macOS platform layer on Linux (BSD shim)"
  # platform/macos and platform/posix built for Linux over the BSD shim
  # (cmake/macos_layer_on_linux.cmake): the whole suite runs through the macOS
  # interface scan, hardware-address lookup and thread-stack code. (The macOS
  # arm64 compile and link check is a test of the normal build.)
  cmake -S . -B build-macos-layer -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_MACOS_LAYER_ON_LINUX=ON \
    -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build build-macos-layer -j "$jobs"
  run_ctest macos build-macos-layer
}

stage_asan() {
  echo "== ASan + UBSan build"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEMO_SANITIZE="address;undefined" \
    -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest asan build-asan
}

stage_tsan() {
  echo "== TSan build (tests labelled threads)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_SANITIZE=thread \
    -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest tsan build-tsan -L threads
}

stage_fuzz() {
  echo "== libFuzzer targets (clang, short fixed time each)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_FUZZ=ON \
    -DKEMO_BUILD_TESTS=OFF -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  run_ctest fuzz build-fuzz -R '^Fuzz\.'
}

stage_windows() {
  echo "== Windows x64 (MinGW-w64 cross-build, tests under Wine)"
  ./scripts/build-windows.sh build-windows
  export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
  # The first start makes the private Wine prefix; later ones are quick.
  /usr/lib/wine/wine64 build-windows/bin/kemo_util_tests.exe --gtest_list_tests >/dev/null 2>&1 || true
  # One Wine server for the whole stage. Left to itself it exits a moment
  # after its last program ends, and a program that starts just then loses
  # its connection ("wine client error: ... Connection reset by peer") and
  # fails without running a test.
  /usr/lib/wine/wineserver -w
  /usr/lib/wine/wineserver -p
  trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
  # kemo.dll over the network: the Windows network demo under Wine against
  # three modules served by a Linux kemo-module-sim (tests/examples/
  # network_demo_under_wine.sh), through the shipped kemo.dll on Wine's own
  # tick count and through the test copy on the coarse tick of a Windows
  # machine (tests/windows/), which must keep most of the 1 kHz asked; then
  # the timing probe (the imitation group's pacing and the feedback ring's
  # lone replies on both ticks). They run first and one at a time, so that
  # the test load does not crowd their figures, and the figures are shown.
  echo "-- kemo.dll under Wine against simulated modules of a Linux process: the network demo, then its timing"
  run_ctest "windows (network demo, timing)" build-windows -j 1 \
    -R '^(Examples\.NetworkDemoAgainstSimulatedModules|Examples\.NetworkDemoOnTheCoarseTick|WindowsTiming\..*)$'
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Output:$/{on=1; print "[" name "]"; getline; next}
       /^<end of output>$/{on=0} on' build-windows/Testing/Temporary/LastTest.log
  # Under Wine a socket bound to one loopback address holds its port for
  # every address of the host, so every test program's simulated modules
  # and peers run in a simulator process of its own on the Linux side
  # (tests/support/with_module_simulator.sh). What cannot cross to another
  # process is left out (labels.cmake).
  echo "-- every other test under Wine"
  echo "Left out under Wine (they edit module replies with a C++ callable, which stays in its process):"
  ctest --test-dir build-windows -N -L in-process-modules | sed -n 's/^ *Test *#[0-9]*: /  /p'
  run_ctest windows build-windows -LE in-process-modules \
    -E '^(Examples\.NetworkDemoAgainstSimulatedModules|Examples\.NetworkDemoOnTheCoarseTick|WindowsTiming\..*)$'
}

for stage in "${stages[@]}"; do
  "stage_${stage}"
done

echo
for line in "${summary[@]}"; do
  echo "$line"
done
echo "All runs: ${passed} passed, ${failed} failed"
exit "$status"
