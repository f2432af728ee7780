#!/usr/bin/env bash
# `tolvank --check` beside a load and quit of the same table (`printf '. ' | tolvank T`)
# on each table of bench/check_tables.sh, both started directly by side_by_side,
# alternated, PAIRS pairs (default 31, at least 31): per table the median times, their
# ratio and the quartiles of the pairs' ratios, and the ratio of the median peak memories.
#
# Usage: bench/check_compare.sh [TOLVANK]
#   TOLVANK  the program (default build-bench/tolvank, built by `cmake --workflow --preset bench`)
# Environment: PAIRS, BENCH_DIR (default /dev/shm), TOOLS (where side_by_side is), as for
# bench/compare.sh; VERSUS=path/to/another/tolvank adds, per table, the other build's
# --check beside this one's (the ratio above 1 where this one is faster) and the ratio of
# their peak memories. FLOOR=path/to/check_floor (default beside side_by_side, when built)
# adds, per table, --check beside the library floor of the same question (check_floor.c),
# the ratio below 1 where --check is faster, and the ratio of their peak memories.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
tolvank=$(realpath "${1:-$here/build-bench/tolvank}")
side_by_side=$(realpath "${TOOLS:-$(dirname "$tolvank")/bench}")/side_by_side
pairs=${PAIRS:-31}
[ -x "$tolvank" ] && [ -x "$side_by_side" ] || { echo "no $tolvank or $side_by_side: run cmake --workflow --preset bench first" >&2; exit 2; }
[ "$pairs" -ge 31 ] 2>/dev/null || { echo "PAIRS must be a number of at least 31" >&2; exit 2; }
base=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/tolvank-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/bench/check_tables.sh" "$work/tables"
printf '. ' > "$work/quit"
cd "$work"
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "where:   $work ($(stat -f -c %T "$work")); medians of $pairs pairs, alternating"
printf '%-20s %10s %11s %11s %8s %-13s %10s %10s %7s\n' table bytes --check load ratio "(pairs)" "check KiB" "load KiB" memory
versus=${VERSUS:+$(realpath "$VERSUS")}
for table in tables/*.tbl; do
  read -r a b ratio a_kib b_kib q1 q3 < <("$side_by_side" "$pairs" -o out "$tolvank" --check "$table" \
    --vs -i quit -o screen "$tolvank" "$table")
  awk -v n="$(basename "$table" .tbl)" -v size="$(wc -c < "$table")" -v a="$a" -v b="$b" -v r="$ratio" \
    -v q1="$q1" -v q3="$q3" -v ak="$a_kib" -v bk="$b_kib" \
    'BEGIN { printf "%-20s %10d %8.1f ms %8.1f ms %8.2f %5.2f-%-7.2f %10d %10d %7.2f\n", n, size, a * 1e3, b * 1e3, r, q1, q3, ak, bk, ak / bk }'
done
floor=${FLOOR:-$(dirname "$side_by_side")/check_floor}
if [ -x "$floor" ]; then
  echo "--check / the library floor ($floor), same tables, same run"
  for table in tables/*.tbl; do
    read -r a b ratio a_kib b_kib q1 q3 < <("$side_by_side" "$pairs" -o out "$tolvank" --check "$table" \
      --vs -o out "$floor" "$table")
    awk -v n="$(basename "$table" .tbl)" -v a="$a" -v b="$b" -v r="$ratio" -v q1="$q1" -v q3="$q3" \
      -v ak="$a_kib" -v bk="$b_kib" \
      'BEGIN { printf "%-20s %8.1f ms %8.1f ms %8.2f %5.2f-%-7.2f %10d %10d %7.2f\n", n, a * 1e3, b * 1e3, r, q1, q3, ak, bk, ak / bk }'
  done
fi
if [ -n "$versus" ]; then
  echo "the other build's --check ($versus) / this one's"
  for table in tables/*.tbl; do
    read -r a b ratio a_kib b_kib q1 q3 < <("$side_by_side" "$pairs" -o out "$versus" --check "$table" \
      --vs -o out "$tolvank" --check "$table")
    awk -v n="$(basename "$table" .tbl)" -v a="$a" -v b="$b" -v r="$ratio" -v q1="$q1" -v q3="$q3" \
      -v ak="$a_kib" -v bk="$b_kib" \
      'BEGIN { printf "%-20s %8.1f ms %8.1f ms %8.2f %5.2f-%-7.2f %10d %10d %7.2f\n", n, a * 1e3, b * 1e3, r, q1, q3, ak, bk, ak / bk }'
  done
fi
