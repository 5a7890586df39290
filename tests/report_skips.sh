#!/bin/sh
# Names each test of the last ctest run that was skipped, with the reason it
# gave, and the end-to-end cases that the run's platforms left out, with the
# reason tests/platform_only.txt gives: a test that did not run is a check
# that could not fail.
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

# The forms of the end-to-end suites that ran: windows.* under Wine, the
# rest on Linux.
left_out=$1/tests/left_out.txt
[ -s "$left_out" ] || exit 0
ran=$(sed -n 's/^[0-9]*\/[0-9]* Testing: //p' "$log" | awk '{ print /^windows\./ ? "windows" : "linux" }' | sort -u)
for form in $ran; do
  awk -F '\t' -v form="$form" '
    $1 == form { count++; lines[count] = "  " $2 ": " $3 }
    END {
      if (count) {
        print count " case(s) left out on " (form == "windows" ? "Windows" : "Linux") " (tests/platform_only.txt):"
        for (i = 1; i <= count; i++) print lines[i]
      }
    }' "$left_out"
done
