#!/usr/bin/env bash
# The include rules of the source tree:
#  - library code outside runtime/ reaches the runtime only through
#    runtime/entry_points.h;
#  - the robot model and trajectories never include module-side code
#    (protocol classes, records, conversions, transport);
#  - domain code (src/) has no platform conditionals: they live under platform/.
set -uo pipefail
root=$1
cd "$root" || exit 2
status=0
report() { echo "$1:"; echo "$2"; status=1; }

found=$(grep -rnE '#include "runtime/' src | grep -v '"runtime/entry_points.h"')
[ -z "$found" ] || report "runtime internals included from src/ (use runtime/entry_points.h)" "$found"

for area in src/kinematics src/trajectories; do
  [ -d "$area" ] || continue
  found=$(grep -rnE '#include "([A-Za-z]+\.pb\.h|messages/|conversions/|transport/|discovery/|groups/|logs/)' "$area")
  [ -z "$found" ] || report "module-side code included from $area" "$found"
done

found=$(grep -rnE '^\s*#\s*if.*(__linux__|_WIN32|__APPLE__)' src)
[ -z "$found" ] || report "platform conditionals in src/" "$found"

exit $status
