#!/usr/bin/env bash
# check_windows_exports.sh DLL SOURCE_DIR: kemo.dll exports exactly the
# functions include/kemo.h declares plus every runtime entry point: the
# solver and trajectory entries (declared with KEMO_RUNTIME_ENTRY), the
# placeholder table's rows (as __kemo_<Name>) and the two demonstration
# entries, which the header declares. cmake/export_names.cmake derives the
# names, as it does for the macOS build's exported-symbols list.
set -euo pipefail
dll=$1
src=$2

names() { cmake -DKEMO_SOURCE_DIR="$src" -DKEMO_NAMES="$1" -P "$src/cmake/export_names.cmake"; }
entries=$(names runtime-entries)
expected=$(printf '%s\n%s\n' "$(names header)" "$entries" | sed '/^$/d' | sort -u)
exported=$(x86_64-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]*\[ *[0-9]+\] ' |
  awk '{print $NF}' | sort -u)

if [ "$expected" != "$exported" ]; then
  echo "kemo.dll's exports differ from the header and the runtime entry tables:"
  diff <(echo "$expected") <(echo "$exported") | sed 's/^</  expected only:/; s/^>/  exported only:/' | grep -v '^---' | grep -v '^[0-9]'
  exit 1
fi
echo "kemo.dll exports exactly the $(echo "$expected" | wc -l) expected functions" \
  "($(echo "$entries" | wc -l) runtime entries among them)"
