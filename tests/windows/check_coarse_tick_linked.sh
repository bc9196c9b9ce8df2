#!/usr/bin/env bash
# check_coarse_tick_linked.sh SHIPPED_DLL FILE...: the coarse tick count is
# in effect in every FILE (the test copy of kemo.dll, a test program): none
# imports GetTickCount64 from the system, so the winpthreads code linked
# into it calls the emulation. The shipped kemo.dll still imports it: it
# never carries the emulation.
set -u
imports() { x86_64-w64-mingw32-objdump -p "$1" | grep -c '[[:space:]]GetTickCount64$'; }
failed=0
if [ "$(imports "$1")" -eq 0 ]; then
  echo "FAILED: the shipped $1 does not import GetTickCount64 (does it carry the emulation?)"
  failed=1
fi
shift
for file in "$@"; do
  if [ "$(imports "$file")" -ne 0 ]; then
    echo "FAILED: $file imports GetTickCount64 from the system: its coarse tick is not in effect"
    failed=1
  else
    echo "$file: on the coarse tick"
  fi
done
exit "$failed"
