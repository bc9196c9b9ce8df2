#!/usr/bin/env bash
# The include rules the compiler cannot see. The build gives each layer an
# include path that holds only what the layer may include (see
# cmake/KemoLayers.cmake), so a wrong-way include by folder name does not
# compile. What is left to check here:
#  - no include climbs out of its folder with "../", past the layer's path;
#  - math/ (header-only arithmetic that both the library and the runtime
#    compute alike) includes nothing of the project: no build compiles it on
#    its own, so its include path holds no one to that;
#  - domain code (src/) has no platform conditionals: they live under platform/;
#  - no domain code (src/, runtime/, math/) has compiler conditionals or
#    compiler attributes: platform/compiler.h names what the code asks of the
#    compiler (the runtime's export marker in runtime/entry_points.h aside).
set -uo pipefail
root=$1
cd "$root" || exit 2
status=0
report() { echo "$1:"; echo "$2"; status=1; }

found=$(grep -rnE '^\s*#\s*include\s*[<"]([^">]*/)?\.\./' src runtime platform sim math)
[ -z "$found" ] || report "includes that climb out of their folder (name the folder from the top instead)" "$found"

found=$(grep -rnE '#include "' math | grep -vE '#include "math/')
[ -z "$found" ] || report "project headers included from math/ (it sits below everything)" "$found"

found=$(grep -rnE '^\s*#\s*if.*(__linux__|_WIN32|__APPLE__)' src)
[ -z "$found" ] || report "platform conditionals in src/" "$found"

found=$(grep -rnE '^\s*#\s*(if|elif).*(__GNUC__|__clang__|_MSC_VER)' src runtime math)
[ -z "$found" ] || report "compiler conditionals in domain code (use platform/compiler.h)" "$found"

found=$(grep -rn '__attribute__' src runtime math | grep -v '^runtime/entry_points.h:')
[ -z "$found" ] || report "compiler attributes in domain code (use platform/compiler.h)" "$found"

exit $status
