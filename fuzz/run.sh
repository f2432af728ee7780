#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs each for SECONDS (default 60) on a copy of its
# seed corpus: every harness, or those named after SECONDS (fuzz/run.sh 60 listing). They
# run at the same time, but never more of them than this process may use cores (nproc,
# which honours taskset), each single-threaded. A crash, a leak, a time-out or a broken
# invariant fails the run, and the input that caused it is printed so that it can be kept
# as a regression case. Each harness's report is printed whole, in the order named.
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

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs one harness in its own directory; its output goes to log there, and a file
# "failed" marks a failure, so that the harnesses running beside it cannot mix into it.
fuzz_one() {
  local harness=$1 work="$scratch/$1"
  mkdir -p "$work/corpus"
  if ! "build-fuzz/fuzz/fuzz_$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "fuzz/corpus/$harness" >"$work/log" 2>&1; then
    touch "$work/failed"
  fi
}

# What one harness found: its counts on success; on failure the end of its log and the
# inputs that failed it, in hex.
report() {
  local harness=$1 work="$scratch/$1"
  echo "fuzzing $harness for ${seconds}s"
  if [ ! -e "$work/failed" ]; then
    grep -E '^(stat::number_of_executed_units|Done)' "$work/log" || true
    return 0
  fi
  tail -n 40 "$work/log"
  for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$input" ] || continue
    echo "input that failed ($harness), as hex:"
    od -An -tx1 -v "$input"
  done
  return 1
}

cores=$(nproc)
running=0
for harness in "${harnesses[@]}"; do
  if [ "$running" -ge "$cores" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$harness" &
  running=$((running + 1))
done
wait

failed=0
for harness in "${harnesses[@]}"; do
  report "$harness" || failed=1
done
exit "$failed"
