#!/usr/bin/env bash
# What marks cost, this build beside another (an older version, or the build before a
# change): a session of 200 marks on the table of make_table.sh (32,767 entries), each
# typed as the five digits that end its ID, then the quit; and, at 1,000, 4,000, 16,000
# and 32,767 entries, each build's session of 200 marks beside the same searches answered
# with a cancel, whose difference over 200 is what a mark costs beyond its question (its
# journal line, its byte in the listing, the key after it).
#
# Every figure comes from side_by_side: both commands started directly by it, alternating
# run by run, each run in a directory of its own emptied before it (no listing or journal
# of the runs before), PAIRS pairs (default 31, at least 31), medians. Before timing, both
# builds must leave the same bytes for each key file: the dialogue, the messages, the
# status and the listing.
#
# Usage: bench/mark_compare.sh NEW OLD
# Environment:
#   PAIRS      the number of pairs of runs (default 31)
#   BENCH_DIR  where the runs work (default /dev/shm, a tmpfs; a directory on a disk times
#              the flushes too)
#   CPU        a CPU to pin the runs to (taskset), so that both sides run alike
#   TOOLS      where side_by_side is (default bench/ beside NEW)
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { echo "usage: bench/mark_compare.sh NEW OLD" >&2; exit 2; }
new=$(realpath "$1")
old=$(realpath "$2")
side_by_side=$(realpath "${TOOLS:-$(dirname "$new")/bench}")/side_by_side
pairs=${PAIRS:-31}
for program in "$new" "$old" "$side_by_side"; do
  [ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
done
[ "$pairs" -ge 31 ] 2>/dev/null || { echo "PAIRS must be a number of at least 31" >&2; exit 2; }
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
base=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/tolvank-marks-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir a b

"$here/bench/make_table.sh" > whole.tbl
sizes=(1000 4000 16000 32767)
for n in "${sizes[@]}"; do
  head -n "$n" whole.tbl > "t$n.tbl"
  # 200 entries spread over the table, each typed by the digits that end its ID (unique
  # once all five are typed), then answered: marked present, or the question cancelled.
  for answer in marks cancels; do
    awk -v n="$n" -v key="$([ "$answer" = marks ] && echo + || echo ' ')" \
      'BEGIN { for (j = 0; j < 200; j++) printf "%05d%s", int(j * n / 200), key; printf ". " }' > "$answer-$n"
  done
done

# Runs PROGRAM on TABLE with KEYS in the directory DIR, emptied first.
run_in() {
  local dir=$1 keys=$2 program=$3 table=$4
  rm -rf "$dir" && mkdir "$dir"
  local status=0
  (cd "$dir" && "$program" "$work/$table" < "$work/$keys" > stdout 2> stderr) || status=$?
  echo "$status" > "$dir/status"
}
for n in "${sizes[@]}"; do
  for keys in "marks-$n" "cancels-$n"; do
    run_in check-new "$keys" "$new" "t$n.tbl"
    run_in check-old "$keys" "$old" "t$n.tbl"
    diff -r -x tolvank.log check-new check-old > /dev/null ||
      { echo "with the keys $keys the two builds differ:" >&2; diff -r -x tolvank.log check-new check-old | head -n 20 >&2; exit 1; }
  done
done
rm -rf check-new check-old

measure() { "${pin[@]}" "$side_by_side" "$pairs" "$@"; }
echo "new:      $new"
echo "old:      $old"
echo "machine:  $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "where:    $work ($(stat -f -c %T "$work"))${CPU:+, pinned to CPU $CPU}"
echo "medians of $pairs pairs, alternating"
echo

read -r a b ratio _ _ q1 q3 <<<"$(measure -i marks-32767 -e "$work/a" "$new" "$work/t32767.tbl" \
  --vs -i marks-32767 -e "$work/b" "$old" "$work/t32767.tbl")"
awk -v a="$a" -v b="$b" -v r="$ratio" -v q1="$q1" -v q3="$q3" 'BEGIN {
  printf "200 marks, 32,767 entries: new %.2f ms, old %.2f ms, new / old %.3f (pairs %.3f to %.3f)\n\n", a * 1e3, b * 1e3, r, q1, q3 }'

printf '%-8s %-6s %12s %12s %14s %-13s\n' entries build "200 marks" "200 cancels" "a mark beyond" "(pairs' ratio)"
for n in "${sizes[@]}"; do
  for build in new old; do
    program=$([ "$build" = new ] && echo "$new" || echo "$old")
    read -r a b _ _ _ q1 q3 <<<"$(measure -i "marks-$n" -e "$work/a" "$program" "$work/t$n.tbl" \
      --vs -i "cancels-$n" -e "$work/b" "$program" "$work/t$n.tbl")"
    awk -v n="$n" -v build="$build" -v a="$a" -v b="$b" -v q1="$q1" -v q3="$q3" 'BEGIN {
      printf "%-8d %-6s %9.2f ms %9.2f ms %11.1f us  %.3f-%.3f\n", n, build, a * 1e3, b * 1e3, (a - b) / 200 * 1e6, q1, q3 }'
  done
done
