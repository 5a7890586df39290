#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 20) on a scratch copy of
# its seed corpus: fuzz/run.sh BUILD_DIR [SECONDS]
# A crash leaves its input in BUILD_DIR/fuzz-artifacts/ and fails the run.
set -uo pipefail
build=$1
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=0
for target in run listing command_line archive; do
  # The command line (two bytes a UTF-16 unit) may pass the longest text
  # Windows hands a program, 32,767 units.
  max_len=4096
  [ "$target" = command_line ] && max_len=65540
  scratch=$(mktemp -d)
  cp "$here/corpus/$target/"* "$scratch/"
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$scratch" > "$build/fuzz_$target.log" 2>&1
  status=$?
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)' "$build/fuzz_$target.log"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$build/fuzz_$target.log"
    echo "fuzz_$target FAILED (status $status); inputs in $artifacts"
    failed=1
  fi
  rm -rf "$scratch"
done
exit "$failed"
