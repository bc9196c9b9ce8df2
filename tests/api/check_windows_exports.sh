#!/usr/bin/env bash
# check_windows_exports.sh DLL SOURCE_DIR: kemo.dll exports exactly the
# functions include/kemo.h declares plus every runtime entry point: the
# solver and trajectory entries (declared with KEMO_RUNTIME_ENTRY), the
# placeholder table's rows (as __kemo_<Name>) and the two demonstration
# entries, which the header declares.
set -euo pipefail
dll=$1
src=$2
header=$src/include/kemo.h

declared=$(grep -v '^[[:space:]]*#' "$header" | tr '\n' ' ' | grep -oE 'KEMO_API[^;{]*\(' |
  grep -oE '[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\($' | tr -d ' (')
entries=$(grep -rhoE 'KEMO_RUNTIME_ENTRY[^(;]*\b__kemo_[A-Za-z0-9_]+' "$src/runtime" --include=*.h |
  grep -oE '__kemo_[A-Za-z0-9_]+')
placeholders=$(grep -hoE '^KEMO_PLACEHOLDER\([A-Za-z]+, *[A-Za-z0-9_]+' "$src/runtime/placeholders/placeholder_entries.inc" |
  sed -E 's/.*, *//; s/^/__kemo_/')
expected=$(printf '%s\n%s\n%s\n' "$declared" "$entries" "$placeholders" | sed '/^$/d' | sort -u)
exported=$(x86_64-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]*\[ *[0-9]+\] ' |
  awk '{print $NF}' | sort -u)

if [ "$expected" != "$exported" ]; then
  echo "kemo.dll's exports differ from the header and the runtime entry tables:"
  diff <(echo "$expected") <(echo "$exported") | sed 's/^</  expected only:/; s/^>/  exported only:/' | grep -v '^---' | grep -v '^[0-9]'
  exit 1
fi
echo "kemo.dll exports exactly the $(echo "$expected" | wc -l) expected functions" \
  "($(echo "$placeholders" | wc -l) placeholder entries among them)"
