#!/usr/bin/env bash
# The include rules of the source tree:
#  - library code outside runtime/ reaches the runtime only through
#    runtime/entry_points.h;
#  - the runtime sits below the library: it never includes library code;
#  - math/ sits below both: header-only arithmetic that both the library and
#    the runtime compute alike, including nothing of the project;
#  - the robot model and trajectories never include module-side code
#    (protocol classes, records, conversions, transport);
#  - domain code (src/) has no platform conditionals: they live under platform/;
#  - no domain code (src/, runtime/, math/) has compiler conditionals or
#    compiler attributes: platform/compiler.h names what the code asks of the
#    compiler (the runtime's export marker in runtime/entry_points.h aside).
set -uo pipefail
root=$1
cd "$root" || exit 2
status=0
report() { echo "$1:"; echo "$2"; status=1; }

found=$(grep -rnE '#include "runtime/' src | grep -v '"runtime/entry_points.h"')
[ -z "$found" ] || report "runtime internals included from src/ (use runtime/entry_points.h)" "$found"

library_folders=$(cd src && ls -d */ | tr -d / | paste -sd'|')
found=$(grep -rnE "#include \"($library_folders)/" runtime)
[ -z "$found" ] || report "library code included from runtime/" "$found"

found=$(grep -rnE '#include "' math | grep -vE '#include "math/')
[ -z "$found" ] || report "project headers included from math/ (it sits below everything)" "$found"

for area in src/kinematics src/trajectories; do
  [ -d "$area" ] || continue
  found=$(grep -rnE '#include "([A-Za-z]+\.pb\.h|messages/|conversions/|transport/|discovery/|groups/|logs/)' "$area")
  [ -z "$found" ] || report "module-side code included from $area" "$found"
done

found=$(grep -rnE '^\s*#\s*if.*(__linux__|_WIN32|__APPLE__)' src)
[ -z "$found" ] || report "platform conditionals in src/" "$found"

found=$(grep -rnE '^\s*#\s*(if|elif).*(__GNUC__|__clang__|_MSC_VER)' src runtime math)
[ -z "$found" ] || report "compiler conditionals in domain code (use platform/compiler.h)" "$found"

found=$(grep -rn '__attribute__' src runtime math | grep -v '^runtime/entry_points.h:')
[ -z "$found" ] || report "compiler attributes in domain code (use platform/compiler.h)" "$found"

exit $status
