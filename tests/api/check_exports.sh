#!/usr/bin/env bash
# Compares the dynamic symbols libkemo.so defines with the functions that
# include/kemo.h declares (every exported declaration is marked KEMO_API).
set -euo pipefail
lib=$1
header=$2

declared=$(grep -v '^[[:space:]]*#' "$header" | tr '\n' ' ' | grep -oE 'KEMO_API[^;{]*\(' | grep -oE '[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\($' | tr -d ' (' | sort -u)
extra_file=$(dirname "$0")/extra_exports.txt
if [ -f "$extra_file" ]; then
  declared=$(printf '%s\n%s\n' "$declared" "$(grep -v '^#' "$extra_file" | sed '/^$/d')" | sort -u)
fi
exported=$(nm -D --defined-only "$lib" | awk '$2 != "A" && $2 != "a" {print $3}' | sed 's/@.*//' | sort -u)

if [ "$declared" != "$exported" ]; then
  echo "Exported symbols differ from the header's API:"
  diff <(echo "$declared") <(echo "$exported") | sed 's/^</  declared only:/; s/^>/  exported only:/' | grep -v '^---' | grep -v '^[0-9]'
  exit 1
fi
echo "libkemo.so exports exactly the $(echo "$declared" | wc -l) declared functions"
