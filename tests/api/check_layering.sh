#!/usr/bin/env bash
# The include rules the compiler cannot see. The build gives each layer an
# include path that holds only what the layer may include (see
# cmake/KemoLayers.cmake), so a wrong-way include by folder name does not
# compile. What is left to check here:
#  - no include climbs out of its folder with "../", past the layer's path;
#  - domain code (src/) has no platform conditionals: they live under platform/.
set -uo pipefail
root=$1
cd "$root" || exit 2
status=0
report() { echo "$1:"; echo "$2"; status=1; }

found=$(grep -rnE '^\s*#\s*include\s*[<"]([^">]*/)?\.\./' src runtime platform sim)
[ -z "$found" ] || report "includes that climb out of their folder (name the folder from the top instead)" "$found"

found=$(grep -rnE '^\s*#\s*if.*(__linux__|_WIN32|__APPLE__)' src)
[ -z "$found" ] || report "platform conditionals in src/" "$found"

exit $status
