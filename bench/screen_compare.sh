#!/usr/bin/env bash
# What a terminal costs, on the table of compare.sh (32,767 entries), with two kinds of
# keys: 50 special keys' first bytes, each listing everyone (the empty search text), then
# the quit; and 25 times "0" (nearly every ID holds a 0, each line with its highlight)
# then Enter, then the quit.
#
# - On a pseudo-terminal: the highlight (TERM=xterm) beside NO_COLOR=1, the same build;
#   both spell out control bytes. The terminal is on_pty's, which reads it as fast as the
#   kernel fills it and throws the bytes away.
# - Into a file: TOLVANK beside BASE, an earlier build, after checking that both write
#   the same bytes for both kinds of keys.
#
# Every figure comes from side_by_side, both commands started by it, alternating, medians
# of PAIRS pairs (default 31).
#
# Usage: bench/screen_compare.sh [TOLVANK [BASE]]
#   TOLVANK  default build-bench/tolvank
#   BASE     the build to compare the file runs with; none: the file runs are skipped
# Environment: PAIRS, BENCH_DIR and TOOLS as for compare.sh; CPU, a CPU number to hold
#   the terminal runs and their reader to (taskset): unpinned, the scheduling of writer
#   and reader spreads the pairs' ratios by a third either way.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
tolvank=$(realpath "${1:-$here/build-bench/tolvank}")
base_build=${2:+$(realpath "$2")}
tools=$(realpath "${TOOLS:-$(dirname "$tolvank")/bench}")
side_by_side=$tools/side_by_side
pairs=${PAIRS:-31}
for program in "$tolvank" "$side_by_side" "$tools/on_pty"; do
  [ -x "$program" ] || { echo "no program at $program: run cmake --workflow --preset bench first" >&2; exit 2; }
done
[ "$pairs" -ge 31 ] 2>/dev/null || { echo "PAIRS must be a number of at least 31" >&2; exit 2; }
where=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$where/tolvank-screen-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$here/bench/make_table.sh" > table.tbl
{ head -c 50 /dev/zero; printf '. '; } > everyone
{ for _ in $(seq 25); do printf '0\r'; done; printf '. '; } > zeros

row() {  # name, then side_by_side's arguments; prints A, B in ms, the ratio and the pairs' quartiles
  local name=$1 figures a b ratio q1 q3
  shift
  figures=$("$@")
  read -r a b ratio _ _ q1 q3 <<<"$figures"
  printf '%-52s %9.2f ms %9.2f ms %6.2f %5.2f-%-5.2f\n' "$name" "$(awk -v s="$a" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="$b" 'BEGIN { print s * 1e3 }')" "$ratio" "$q1" "$q3"
}

echo "tolvank:  $tolvank"
echo "machine:  $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "where:    $work ($(stat -f -c %T "$work"))"
echo "medians of $pairs pairs, alternating"
echo
printf '%-52s %12s %12s %6s %s\n' "A / B" "A" "B" "ratio" " (pairs)"
for keys in everyone zeros; do
  row "terminal, $keys: highlight / NO_COLOR" ${CPU:+taskset -c "$CPU"} "$tools/on_pty" "$side_by_side" "$pairs" \
    -i "$keys" -o "{pty}" env -u NO_COLOR TERM=xterm "$tolvank" table.tbl \
    --vs -i "$keys" -o "{pty}" env NO_COLOR=1 TERM=xterm "$tolvank" table.tbl
done
[ -n "$base_build" ] || exit 0
for keys in everyone zeros; do
  for side in a b; do
    build=$([ "$side" = a ] && echo "$tolvank" || echo "$base_build")
    rm -f tolvank.dat tolvank.bak
    "$build" table.tbl < "$keys" > "out-$side" 2> /dev/null || true
  done
  cmp -s out-a out-b || { echo "with the keys $keys, $tolvank and $base_build write different bytes" >&2; exit 1; }
  rm -f out-a out-b
  row "file, $keys: tolvank / base" "$side_by_side" "$pairs" \
    -i "$keys" -o screen "$tolvank" table.tbl --vs -i "$keys" -o screen "$base_build" table.tbl
done
