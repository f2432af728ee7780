#!/usr/bin/env bash
# Whole runs on the largest roster, each beside a program that does the same job or a
# part of it: tolvank loading a table of 32,767 entries and quitting, beside same_job (the
# same job with the least work, in C), cat copying the table to a file and awk writing the
# same listing; tolvank answering 50 keys that each list everyone, then the quit, beside
# same_job doing that with the lines built once; the peak memory of the largest roster less
# that of a one-entry one. Before timing, it checks that the programs compared write the
# same bytes: same_job the dialogue, the messages, the status and the listing of tolvank,
# awk its listing.
#
# Every pair of figures comes from side_by_side: both commands started directly by it
# (no shell, no timing process around either), alternating run by run, PAIRS pairs
# (default 31, at least 31), each side's median wall time; the claim is their ratio.
#
# Usage: bench/compare.sh [TOLVANK [TABLE]]
#   TOLVANK  the program (default build-bench/tolvank, built by `cmake --workflow --preset bench`)
#   TABLE    a table to use instead of the generated one
# Environment:
#   PAIRS      the number of pairs of runs (default 31)
#   BENCH_DIR  where the runs work (default /dev/shm, a tmpfs, so that the flush of the
#              listing to the disk, which cat and awk do not do, is not what is timed;
#              point it at a disk to time that too)
#   TOOLS      where same_job and side_by_side are (default bench/ beside TOLVANK)
#   VERSUS     another build of tolvank: its start-up, on a one-entry table, is compared
#              with TOLVANK's (for a static build against a dynamic one)
#   CHECK_ONLY=1  only the checks of the bytes, no timing
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
tolvank=$(realpath "${1:-$here/build-bench/tolvank}")
tools=$(realpath "${TOOLS:-$(dirname "$tolvank")/bench}")
same_job=$tools/same_job
side_by_side=$tools/side_by_side
pairs=${PAIRS:-31}
for program in "$tolvank" "$same_job" "$side_by_side"; do
  [ -x "$program" ] || { echo "no program at $program: run cmake --workflow --preset bench first" >&2; exit 2; }
done
[ "$pairs" -ge 31 ] 2>/dev/null || { echo "PAIRS must be a number of at least 31" >&2; exit 2; }
versus=""
if [ -n "${VERSUS:-}" ]; then
  versus=$(realpath "$VERSUS")
  [ -x "$versus" ] || { echo "no program at $versus" >&2; exit 2; }
fi
base=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/tolvank-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ $# -ge 2 ]; then
  cp "$2" table.tbl
else
  "$here/bench/make_table.sh" > table.tbl
fi
printf 'A1 Ann\r\n' > one.tbl
printf '. ' > quit
# 50 special keys' first bytes: each lists everyone, as the empty search text matches all.
{ head -c 50 /dev/zero; printf '. '; } > everyone
# The listing as awk writes it: the same header, numbers, fields and CR LF line ends.
awk_listing='BEGIN { RS = "\r?\n"; printf "No.\tID\tName\r\n" } NF { printf "%d\t%s\t%s\t0\r\n", n++, $1, $2 }'

# Runs "$@" in the scratch directory $1 with the keys $2; keeps its stdout, stderr and
# exit status there beside the files it wrote.
run_in() {
  local dir=$1 keys=$2
  shift 2
  rm -rf "$dir" && mkdir "$dir"
  local status=0
  (cd "$dir" && "$@" < "$work/$keys" > stdout 2> stderr) || status=$?
  echo "$status" > "$dir/status"
}
# Fails when the two scratch directories differ in any file's bytes, tolvank's journal
# aside: same_job keeps none, and its lines (their times, the desk named by the process)
# differ from run to run; the tests hold its bytes.
same_bytes() {
  diff -r -x tolvank.log "$1" "$2" > /dev/null ||
    { echo "on $table with the keys $keys, $1 and $2 differ:" >&2; diff -r -x tolvank.log "$1" "$2" | head -n 20 >&2; exit 1; }
}
# same_job against tolvank on the table timed, and on small tables of the rules' corners
# (printf formats): CR anywhere, Ctrl-Z, a zero byte, blank lines after the last entry, no
# last line end; abnormal tables; too many entries; no table at all.
corners=(
  'A1 Ann\r\nB2\tBo\r\n'
  'A\r1 An\rn\r\nB2 Bo\032C3 Cy\r\n'
  'A1 Ann more words\nB2 Bo\000junk\n\n \t\n'
  '\v A1\fAnn\nB2 Bo'
  'A1\000 Ann\nB2 Bo\n'
  'A1 Ann\n\nB2 Bo\n'
  'A1 Ann\nB2\n'
  '\r\n'
  ''
)
for i in "${!corners[@]}"; do
  # shellcheck disable=SC2059 # each corner is a format
  printf "${corners[$i]}" > "corner-$i.tbl"
done
awk 'BEGIN { for (i = 0; i <= 32767; i++) printf "I%d N\r\n", i }' > corner-many.tbl
for table in table.tbl corner-*.tbl missing.tbl; do
  for keys in quit everyone; do
    run_in "check-tolvank" "$keys" "$tolvank" "$work/$table"
    run_in "check-same_job" "$keys" "$same_job" "$work/$table"
    same_bytes "check-tolvank" "check-same_job"
  done
done
run_in "check-tolvank" quit "$tolvank" "$work/table.tbl"
[ "$(cat check-tolvank/status)" = 1 ] || { echo "tolvank did not load the table" >&2; exit 1; }
awk "$awk_listing" table.tbl > awk.dat
cmp -s awk.dat check-tolvank/tolvank.dat || { echo "awk's listing is not tolvank's" >&2; exit 1; }
rm -rf check-* corner-* awk.dat
if [ "${CHECK_ONLY:-}" = 1 ]; then
  echo "same_job and $tolvank leave the same bytes; awk's listing is tolvank's"
  exit 0
fi

# side_by_side's figures for A --vs B: seconds of each, their ratio, KiB of each, the
# quartiles of the pairs' own ratios.
measure() { "$side_by_side" "$pairs" "$@"; }
ratio_row() {  # name, target (a bound on the ratio and how: le or lt), then measure's arguments
  local name=$1 bound=$2 how=$3
  shift 3
  local figures a b ratio q1 q3 met
  figures=$(measure "$@")
  read -r a b ratio _ _ q1 q3 <<<"$figures"
  met=$(awk -v r="$ratio" -v t="$bound" -v how="$how" 'BEGIN { ok = how == "le" ? r <= t : r < t; print ok ? "met" : "missed" }')
  printf '%-46s %9.2f ms %9.2f ms %6.2f %5.2f-%-5.2f  %s %s (%s)\n' "$name" "$(awk -v s="$a" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="$b" 'BEGIN { print s * 1e3 }')" "$ratio" "$q1" "$q3" "$([ "$how" = le ] && echo '<=' || echo '<')" \
    "$bound" "$met"
}

table_bytes=$(wc -c < table.tbl)
echo "tolvank:  $tolvank"
echo "machine:  $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "where:    $work ($(stat -f -c %T "$work"))"
echo "awk:      $(readlink -f "$(command -v awk)")"
echo "table:    $(wc -l < table.tbl) lines, $table_bytes bytes; medians of $pairs pairs, alternating"
echo
printf '%-46s %12s %12s %6s %-11s  %s\n' "A / B" "A" "B" "ratio" " (pairs)" "target"
ratio_row "load and quit / same_job" 1.0 le \
  -i quit -o screen "$tolvank" table.tbl --vs -i quit -o screen "$same_job" table.tbl
ratio_row "load and quit / cat of the table to a file" 3 le \
  -i quit -o screen "$tolvank" table.tbl --vs -o copy.tbl cat table.tbl
ratio_row "load and quit / awk writing the same listing" 1 lt \
  -i quit -o screen "$tolvank" table.tbl --vs -o awk.dat awk "$awk_listing" table.tbl
ratio_row "50 keys listing everyone, quit / same_job" 1.5 le \
  -i everyone -o screen "$tolvank" table.tbl --vs -i everyone -o screen "$same_job" table.tbl

figures=$(measure -i quit -o screen "$tolvank" table.tbl --vs -i quit -o screen "$tolvank" one.tbl)
read -r _ _ _ big small _ <<<"$figures"
memory_ratio=$(awk -v b="$big" -v s="$small" -v t="$table_bytes" 'BEGIN { printf "%.2f", (b - s) * 1024 / t }')
printf '%-46s %8s KiB %8s KiB %6s %11s  <= 3 (%s)\n' "peak memory, largest less 1 entry / table" "$big" "$small" \
  "$memory_ratio" "" "$(awk -v r="$memory_ratio" 'BEGIN { print r <= 3 ? "met" : "missed" }')"

# Several desks on the roll call: the same 50 keys at a desk that joins it, while the
# desk that started it waits for keys, and again while a third desk marks someone about
# every 5 ms, so that the joining desk takes the listing's marks anew at nearly every key.
mkfdesk() { rm -f "$1" && mkfifo "$1"; }
mkfdesk first-keys
"$tolvank" table.tbl < first-keys > /dev/null 2>&1 &
first_pid=$!
exec 3> first-keys
sleep 0.5
ratio_row "50 keys at a joining desk / same_job" 1.5 le \
  -i everyone -o screen "$tolvank" --join table.tbl --vs -i everyone -o screen "$same_job" table.tbl
first_id=$(awk 'NR == 1 { print $1; exit }' table.tbl)
(while kill -0 "$first_pid" 2> /dev/null; do printf '%s++\r' "$first_id"; sleep 0.005; done) |
  "$tolvank" --join table.tbl > /dev/null 2>&1 &
busy_pid=$!
sleep 0.5
ratio_row "the same, a third desk marking every 5 ms" 1.5 le \
  -i everyone -o screen "$tolvank" --join table.tbl --vs -i everyone -o screen "$same_job" table.tbl
printf '\r. ' >&3
exec 3>&-
wait "$first_pid" || true
kill "$busy_pid" 2> /dev/null || true
wait "$busy_pid" 2> /dev/null || true

if [ -n "$versus" ]; then
  echo
  figures=$(measure -i quit -o screen "$tolvank" one.tbl --vs -i quit -o screen "$versus" one.tbl)
  read -r a b ratio _ _ q1 q3 <<<"$figures"
  echo "start-up (one-entry table, load and quit): $(awk -v s="$a" 'BEGIN { printf "%.3f", s * 1e3 }') ms" \
    "against $(awk -v s="$b" 'BEGIN { printf "%.3f", s * 1e3 }') ms for $versus, ratio $ratio (pairs $q1-$q3)"
fi
