#!/usr/bin/env bash
# Runs the Windows network demo under Wine for two seconds against three
# simulated modules served by a kemo-module-sim of the build host (a Linux
# process, outside Wine), in a block of loopback addresses free for this run:
# kemo.dll discovers them, streams feedback, gets acknowledgements and reads
# its log back over the network. Passes when the demo does and its figures
# clear floors low enough to hold on a loaded machine.
# Usage: network_demo_under_wine.sh <host kemo-module-sim> <wine-run.sh> <kemo_network_demo.exe> [floor Hz]
# The floor of group feedbacks per second is 20 unless given: the demo
# through the test kemo.dll on a Windows machine's coarse tick count
# (tests/windows/) must keep most of its 1 kHz.
set -u
here=$(dirname "$0")
if [ -z "${KEMO_SIM_MODULES+set}" ]; then
  # Once more, inside a simulator with three modules of its own.
  exec "$here/../support/with_module_simulator.sh" "$1" --count 3 --first 1 --any-block -- "$0" "$@"
fi
runner=$2
demo=$3

# Group feedbacks per second the demo must at least see; it asks 1000 Hz.
min_feedback_hz=${4:-20}

addresses=$KEMO_SIM_MODULES
if [ "$(echo "$addresses" | wc -w)" -ne 3 ]; then
  echo "the simulator serves no three modules: \"$addresses\""
  exit 1
fi
echo "Linux simulator: modules at $addresses"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# shellcheck disable=SC2086
"$runner" "$demo" 2 $addresses >"$out" 2>&1
status=$?
sed -i 's/\r$//' "$out"  # Windows line ends
cat "$out"

failed=0
check() {
  if ! grep -Eq "$2" "$out"; then
    echo "FAILED: $1"
    failed=1
  fi
}
check "a group of the three modules" '^Group of family SimFamily: 3 modules$'
check "every acknowledged command answered by every module" '^Commands with acknowledgement: 20 of 20 '
check "the log read back with the three modules and some feedback" '^Log .*: 3 modules, [1-9][0-9]* group feedbacks read back'
rate=$(sed -n 's/^Feedback: .* = \([0-9]*\) Hz .*/\1/p' "$out")
if [ -z "$rate" ] || [ "$rate" -lt "$min_feedback_hz" ]; then
  echo "FAILED: group feedback at ${rate:-no} Hz, below the floor of $min_feedback_hz Hz"
  failed=1
fi
if [ "$status" -ne 0 ]; then
  echo "FAILED: the demo exited with $status"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "kemo.dll under Wine against the Linux simulator: every figure above its floor"
exit "$failed"
