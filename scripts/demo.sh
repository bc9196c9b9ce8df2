#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example
# programs: the tour of the library, then the network demo against
# simulated modules on the loopback network.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kemo_demo kemo_network_demo kemo-module-sim
./build/examples/kemo_demo

echo
# Three simulated modules on 127.0.0.1-3:16665, stopped when the demo ends.
./build/tools/kemo-module-sim --count 3 >/dev/null &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true' EXIT
./build/examples/kemo_network_demo 3
