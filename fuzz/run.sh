#!/usr/bin/env bash
# Runs fuzz targets for SECONDS each (default 20) on a scratch copy of their
# seed corpus, each with WORKERS processes (default 1):
#   fuzz/run.sh BUILD_DIR [SECONDS] [WORKERS] [TARGET...]
# Every target works in a folder of its own, BUILD_DIR/fuzz-TARGET/, so that
# several targets may run at once. A crash leaves its input in
# BUILD_DIR/fuzz-artifacts/ and fails the run.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
workers=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(run listing command_line archive records seven_zip_header)
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=0
for target in "${targets[@]}"; do
  # The command line (two bytes a UTF-16 unit) may pass the longest text
  # Windows hands a program, 32,767 units.
  max_len=4096
  [ "$target" = command_line ] && max_len=65540
  work="$build/fuzz-$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "$here/corpus/$target/"* "$work/corpus/"
  parallel=()
  [ "$workers" -gt 1 ] && parallel=(-workers="$workers" -jobs="$workers")
  echo "== fuzz_$target for ${seconds}s, $workers worker(s), in $work"
  (cd "$work" && "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "${parallel[@]}" corpus) \
    > "$build/fuzz_$target.log" 2>&1
  status=$?
  # With workers, each job writes its own log in the work folder.
  logs=("$build/fuzz_$target.log")
  [ "$workers" -gt 1 ] && logs=("$work"/fuzz-*.log)
  for log in "${logs[@]}"; do
    echo "-- $log"
    grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)' "$log"
  done
  if [ "$status" -ne 0 ]; then
    tail -n 60 "${logs[@]}"
    echo "fuzz_$target FAILED (status $status); inputs in $artifacts"
    failed=1
  fi
done
exit "$failed"
