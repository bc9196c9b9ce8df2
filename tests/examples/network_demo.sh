#!/bin/sh
# Runs the network demo for one second against three simulated modules on
# 127.0.0.201-203 (apart from where a user's own simulator usually runs).
# Usage: network_demo.sh <kemo-module-sim> <kemo_network_demo>
set -u
simulator=$1
demo=$2
"$simulator" --count 3 --first 201 --seconds 60 >/dev/null &
pid=$!
"$demo" 1 127.0.0.201 127.0.0.202 127.0.0.203
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit "$status"
