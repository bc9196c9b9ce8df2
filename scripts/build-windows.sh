#!/usr/bin/env bash
# build-windows.sh [BUILD_DIR]: cross-builds kemo.dll (with its import
# library kemo.dll.a), the example and the test programs for Windows x64 with
# MinGW-w64, against dependencies cross-built from Debian's source packages
# into a cache outside the tree (scripts/build-windows-deps.sh). The programs
# carry the MinGW runtime inside and need only system DLLs. Under Wine the
# test programs run their simulated modules in a kemo-module-sim of this
# host (tests/CMakeLists.txt): it is built from the same sources in the host
# tree KEMO_HOST_BUILD (default: build, the normal build). Builds with every
# core, or KEMO_TEST_JOBS of them when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
deps=${KEMO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/kemo/windows-deps}
jobs=${KEMO_TEST_JOBS:-$(nproc)}
./scripts/build-windows-deps.sh "$deps"
host=${KEMO_HOST_BUILD:-build}
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" -j "$jobs" --target kemo-module-sim
host_sim=$(cd "$host" && pwd)/tools/kemo-module-sim
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DKEMO_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEMO_BUILD_BENCH=OFF \
  -DKEMO_HOST_MODULE_SIM="$host_sim" >/dev/null
cmake --build "$build" -j "$jobs"
echo "Windows build in $build/bin (kemo.dll, kemo.dll.a beside it in $build)"
