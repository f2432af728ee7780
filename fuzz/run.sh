#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs each for SECONDS (default 60) on a copy of its
# seed corpus: every harness, or those named after SECONDS (fuzz/run.sh 60 listing). A
# crash, a leak, a time-out or a broken invariant fails the run, and the input that
# caused it is printed so that it can be kept as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
harnesses=("$@")
[ "${#harnesses[@]}" -gt 0 ] || harnesses=(table keys decoder listing import)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: the fuzzing harnesses are skipped"
  exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

failed=0
for harness in "${harnesses[@]}"; do
  work=$(mktemp -d)
  echo "fuzzing $harness for ${seconds}s"
  if ! "build-fuzz/fuzz/fuzz_$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work" "fuzz/corpus/$harness" >"$work/log" 2>&1; then
    failed=1
    tail -n 40 "$work/log"
    for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$input" ] || continue
      echo "input that failed ($harness), as hex:"
      od -An -tx1 -v "$input"
    done
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$work/log" || true
  fi
  rm -rf "$work"
done
exit "$failed"
