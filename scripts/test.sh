#!/usr/bin/env bash
# Builds and runs every test: a normal build, an ASan+UBSan build, and the
# threaded tests (suite or test names with "Thread" or "Concurrent") under TSan.
# Installs missing packages first, so it works on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
ctest_args=(--output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build "${ctest_args[@]}"

echo "== ASan + UBSan build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEMO_SANITIZE="address;undefined" \
  -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan "${ctest_args[@]}"

echo "== TSan build (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_SANITIZE=thread \
  -DKEMO_BUILD_BENCH=OFF -DKEMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan "${ctest_args[@]}" -R 'Thread|Concurrent'
