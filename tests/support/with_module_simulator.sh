#!/usr/bin/env bash
# with_module_simulator.sh SIMULATOR COMMAND [ARG...]: runs COMMAND with a
# simulator process of its own. SIMULATOR is a kemo-module-sim built for this
# host; it serves the control protocol on a free loopback port, named to
# COMMAND in KEMO_SIM_CONTROL, and the test program's simulated modules and
# peers run in it (sim/simulator_process.h). The Windows test programs run
# this way under Wine (the emulator of their ctest commands), where they
# cannot bind module addresses themselves; the Linux build runs its
# port-sharing suites this way too, so the simulator process is tested
# outside Wine as well. One simulator per test process keeps test processes
# that run side by side apart: each one's modules sit in the block of
# loopback addresses of its own simulator (sim/udp_socket.h).
#
# Exits with COMMAND's status; prints the simulator's output when COMMAND
# failed and the simulator said more than that it started.
set -u
simulator=$1
shift

log=$(mktemp)
"$simulator" --control 0 --seconds 3600 >"$log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$log"
}
trap cleanup EXIT

endpoint=
for _ in $(seq 1 1000); do
  endpoint=$(sed -n 's/^control //p' "$log")
  [ -n "$endpoint" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
if [ -z "$endpoint" ]; then
  echo "with_module_simulator: $simulator did not start:" >&2
  cat "$log" >&2
  exit 1
fi

KEMO_SIM_CONTROL=$endpoint "$@"
status=$?
if [ "$status" -ne 0 ] && [ "$(grep -cv '^control \|^serving ' "$log")" -gt 0 ]; then
  echo "with_module_simulator: the simulator said:" >&2
  cat "$log" >&2
fi
exit "$status"
