#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SECONDS WORK_DIR [SEED_DIR]: runs one libFuzzer target
# for a fixed time from a fixed seed; new inputs go to WORK_DIR.
set -euo pipefail
fuzzer=$1 seconds=$2 work=$3
shift 3
mkdir -p "$work"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -seed=1 \
  -print_final_stats=1 "$work" "$@"
