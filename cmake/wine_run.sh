#!/bin/sh
# Runs a Windows program under Wine for CTest (test discovery and every test case).
#
# Now and then Wine ends a program before any of its code has run, with a failure code and not a
# word of output. That says nothing about the test: such a start is made once more, and the first
# attempt's code is reported beside what the second one prints. A program that printed anything,
# even a single line, is never run twice, so a failing test fails exactly as it did.
#
# The output is held in files until the program ends (a pipe would stay open as long as any
# program it started runs), so the program gets a time limit below CTest's own: a program that
# hangs is ended here, and what it printed until then is still shown.
limit=${ORVELLA_WINE_RUN_LIMIT:-110}
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT

run() {
  timeout --kill-after=5 "$limit" wine "$@" >"$out" 2>"$err"
  status=$?
}

run "$@"
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine_run: Wine ended $1 with code $status before it printed anything; starting it once more" >&2
  run "$@"
fi
cat "$out"
cat "$err" >&2
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "wine_run: $1 did not end within $limit s and was ended" >&2
fi
exit "$status"
