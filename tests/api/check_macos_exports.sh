#!/usr/bin/env bash
# check_macos_exports.sh DYLIB SOURCE_DIR: the macOS libkemo exports exactly
# the functions include/kemo.h declares plus every runtime entry point (the
# names cmake/export_names.cmake derives, with Mach-O's leading underscore),
# is named @rpath/libkemo.<major>.dylib, and leaves none of its own symbols
# undefined. Uses nm and otool (NM, OTOOL to choose others, e.g. llvm-nm and
# llvm-otool off a Mac).
set -euo pipefail
lib=$1
src=$2
nm=${NM:-nm}
otool=${OTOOL:-otool}

names() { cmake -DKEMO_SOURCE_DIR="$src" -DKEMO_NAMES="$1" -P "$src/cmake/export_names.cmake"; }
expected=$(printf '%s\n%s\n' "$(names header)" "$(names runtime-entries)" | sed '/^$/d; s/^/_/' | sort -u)
exported=$("$nm" -g -U "$lib" | awk 'NF >= 3 {print $3}' | sort -u)
status=0
if [ "$expected" != "$exported" ]; then
  echo "$(basename "$lib")'s exports differ from the header and the runtime entry tables:"
  diff <(echo "$expected") <(echo "$exported") | sed 's/^</  expected only:/; s/^>/  exported only:/' | grep -v '^---' | grep -v '^[0-9]'
  status=1
fi

major=$(sed -nE 's/^project\(kemo VERSION ([0-9]+)\..*/\1/p' "$src/CMakeLists.txt")
install_name=$("$otool" -D "$lib" | sed -n 2p)
if [ "$install_name" != "@rpath/libkemo.$major.dylib" ]; then
  echo "install name is '$install_name', not @rpath/libkemo.$major.dylib"
  status=1
fi

# The library's own symbols (C interface, runtime entries, anything in
# namespace kemo) must all be defined inside it.
own_undefined=$("$nm" -u "$lib" | grep -E '^(_kemo|_quv|___kemo_|__ZN4kemo|__ZNK4kemo)' || true)
if [ -n "$own_undefined" ]; then
  echo "symbols of the library itself left undefined:"
  echo "$own_undefined" | sed 's/^/  /'
  status=1
fi
[ "$status" -eq 0 ] && echo "$(basename "$lib") ($install_name) exports exactly the $(echo "$expected" | wc -l) expected functions"
exit "$status"
