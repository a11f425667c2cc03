#!/usr/bin/env bash
# Names the test cases of the last ctest run that skipped, each with its reason. ctest counts a
# test program as passed when some of its cases skip, so without this list a missing sample folder
# would go unnoticed.
#
#   scripts/list-skipped-tests.sh [BUILD_DIR]    (default: build)
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
if [[ ! -f "$log" ]]; then
  echo "no ctest log at $log" >&2
  exit 1
fi
# GoogleTest prints "<file>:<line>: Skipped", the reason on the next line, then
# "[  SKIPPED ] Suite.Case (N ms)".
skipped="$(awk '
  / Skipped$/ { getline reason; next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { print "  " $4 (reason == "" ? "" : ": " reason); reason = "" }
' "$log" | sort -u)"
if [[ -z "$skipped" ]]; then
  echo "No test case skipped."
else
  echo "Skipped test cases ($(grep -c . <<<"$skipped")):"
  echo "$skipped"
fi
