#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest and test discovery.
#
# With many programs starting at once, Wine now and then fails to start one
# at all: it exits with a failure and the program printed nothing, or only
# Wine's own "wine client error" about its server connection. Only such a
# start is tried once more, and the retry is reported on standard error. A
# program that printed anything of its own keeps its result, so a test that
# ran and failed is never retried.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
/usr/lib/wine/wine64 "$@" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && ! grep -qv '^wine client error' "$err"; then
  echo "wine-run: $1 did not start (exit $status, $(wc -l <"$err") line(s) from Wine alone); starting it once more" >&2
  cat "$err" >&2
  /usr/lib/wine/wine64 "$@"
  exit $?
fi
cat "$out"
cat "$err" >&2
exit "$status"
