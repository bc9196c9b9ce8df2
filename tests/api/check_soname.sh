#!/usr/bin/env bash
# The shared library is version 2.23.0 with SONAME libkemo.so.2.
set -euo pipefail
lib=$1
real=$(readlink -f "$lib")
case "$real" in
  */libkemo.so.2.23.0) ;;
  *) echo "unexpected file name: $real"; exit 1 ;;
esac
soname=$(objdump -p "$real" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libkemo.so.2" ] || { echo "unexpected SONAME: $soname"; exit 1; }
echo "libkemo.so.2.23.0, SONAME $soname"
