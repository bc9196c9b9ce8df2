#!/usr/bin/env bash
# Builds and runs every test: a normal build, the macOS platform layer built
# for Linux, an ASan+UBSan build, and the threaded tests (suite or test names
# with "Thread" or "Concurrent") under TSan.
# Installs missing packages first, so it works on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
ctest_args=(--output-on-failure --no-tests=error -j "$jobs" --timeout 600)
passed=0
failed=0
status=0

# run_ctest BUILD_DIR [extra ctest args...]: runs ctest, adds its counts.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  if ! ctest --test-dir "$dir" "${ctest_args[@]}" "$@" 2>&1 | tee "$log"; then
    status=1
  fi
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    status=1
  else
    bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
}

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
run_ctest build

echo "== macOS platform layer on Linux (BSD shim)"
# platform/macos and platform/posix built for Linux over the BSD shim
# (cmake/macos_layer_on_linux.cmake): the whole suite runs through the macOS
# interface scan, hardware-address lookup and thread-stack code. (The macOS
# arm64 compile and link check is a test of the normal build.)
cmake -S . -B build-macos-layer -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_MACOS_LAYER_ON_LINUX=ON \
  -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-macos-layer -j "$jobs"
run_ctest build-macos-layer

echo "== ASan + UBSan build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEMO_SANITIZE="address;undefined" \
  -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan

echo "== TSan build (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_SANITIZE=thread \
  -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_ctest build-tsan -R 'Thread|Concurrent'

echo "== libFuzzer targets (clang, short fixed time each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_FUZZ=ON \
  -DKEMO_BUILD_TESTS=OFF -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
run_ctest build-fuzz -R '^Fuzz\.'

echo "== Windows x64 (MinGW-w64 cross-build, tests under Wine)"
./scripts/build-windows.sh build-windows
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
# The first start makes the private Wine prefix; later ones are quick.
/usr/lib/wine/wine64 build-windows/bin/kemo_util_tests.exe --gtest_list_tests >/dev/null 2>&1 || true
# Under Wine a socket bound to one loopback address takes its port for every
# address of the host, so tests that run several simulated modules on port
# 16665 (and the lookup and groups built on them) cannot run faithfully
# there; they are left out of this run, by suite:
wine_skipped='^(SimulatedModuleThread|DatagramChannelLoopback|DatagramChannelConcurrent|SynchronousConnectionThread|SynchronousConnectionConcurrent|PhysicalGroupThread|PhysicalGroupConcurrent|FeedbackConnectionThread|GroupLogApiThread|LookupThread|LookupApiThread|GroupCreationThread|GroupCreationApiThread)\.'
echo "Skipped under Wine (one loopback socket there holds port 16665 for every address): ${wine_skipped}"
run_ctest build-windows -E "$wine_skipped"

echo
echo "All runs: ${passed} passed, ${failed} failed"
exit "$status"
