#!/usr/bin/env bash
# with_module_simulator.sh SIMULATOR [OPTION...] -- COMMAND [ARG...]: runs
# COMMAND with a simulator process of its own. SIMULATOR is a kemo-module-sim
# built for this host; it serves the control protocol on a free loopback
# port, named to COMMAND in KEMO_SIM_CONTROL, and the test program's
# simulated modules and peers run in it (sim/simulator_process.h). OPTIONs go
# to the simulator (e.g. --count 3 --any-block for modules of its own, whose
# addresses COMMAND finds in KEMO_SIM_MODULES, separated by spaces).
#
# The Windows test programs run this way under Wine (the emulator of their
# ctest commands), where they cannot bind module addresses themselves; the
# Linux build runs its port-sharing suites this way too, so the simulator
# process is tested outside Wine as well. One simulator per test process
# keeps test processes that run side by side apart: each one's modules sit
# in the block of loopback addresses of its own simulator
# (sim/udp_socket.h).
#
# Exits with COMMAND's status, or fails when the simulator did not end
# cleanly; prints the simulator's output on a failure when it said more than
# what it serves.
set -u
simulator=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift

log=$(mktemp)
"$simulator" --control 0 --seconds 3600 "${options[@]}" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"' EXIT

# The "serving" line comes last, once the others are whole.
for _ in $(seq 1 1000); do
  grep -q '^serving ' "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
endpoint=$(sed -n 's/^control //p' "$log")
if [ -z "$endpoint" ]; then
  echo "with_module_simulator: $simulator did not start:" >&2
  cat "$log" >&2
  exit 1
fi
modules=$(sed -n 's/^module .* at \(127\.[0-9.]*\):16665$/\1/p' "$log" | tr '\n' ' ')

KEMO_SIM_CONTROL=$endpoint KEMO_SIM_MODULES=${modules% } "$@"
status=$?
# The simulator stops on SIGTERM and ends with 0; anything else (a crash, a
# sanitizer's report) fails the run too.
kill "$pid" 2>/dev/null
wait "$pid"
simulator_status=$?
trap 'rm -f "$log"' EXIT  # the simulator is gone; its number may be reused
if [ "$simulator_status" -ne 0 ] && [ "$simulator_status" -ne 143 ]; then
  echo "with_module_simulator: the simulator ended with $simulator_status" >&2
  [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ] && [ "$(grep -cv '^control \|^serving \|^module ' "$log")" -gt 0 ]; then
  echo "with_module_simulator: the simulator said:" >&2
  cat "$log" >&2
fi
exit "$status"
