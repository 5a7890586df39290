#!/bin/sh
# Names each test of the last ctest run that was skipped, with the reason it
# gave: a test that did not run is a check that could not fail.
#   report_skips.sh BUILD_DIR
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  / Testing: / && !name { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); why = ""; next }
  name && /^<end of output>$/ { inOutput = 0; next }
  name && inOutput && /: Skipped$/ { takeNext = 1; next }
  name && inOutput && takeNext {
    if ($0 ~ /^\[  SKIPPED \]/) { takeNext = 0; next }
    sub(/^SKIPPED: /, ""); why = why (why ? " " : "") $0; next
  }
  name && inOutput && /^SKIPPED: / { why = why (why ? " " : "") substr($0, 10); next }
  name && /^Output:$/ { getline; inOutput = 1; next }
  name && /^Skip / { skipped = 1; next }
  name && / end time: / {
    if (skipped) { count++; lines[count] = "  " name ": " (why ? why : "(no reason given)") }
    name = ""; skipped = 0; takeNext = 0; why = ""
  }
  END {
    if (count) {
      print count " test(s) skipped:"
      for (i = 1; i <= count; i++) print lines[i]
    }
  }' "$log"
