#!/usr/bin/env bash
# The starts on the largest roster, each beside its floor or its old self, as the users'
# build runs them: a plain start beside a journal of 50 full roll calls against the same
# start beside an empty journal; a restart (the table loaded and the quit, over a listing
# and a backup of the same table, both read to judge which to keep) against an old build;
# load and quit against safe_start, the floor of the work such a start must do. Every pair
# comes from side_by_side, both commands started directly, alternating, pinned to one CPU,
# each in a directory of its own that starts every run as the others do: the journal is
# cut back to its first size before each run, untimed.
#
# Usage: bench/start_compare.sh [TOLVANK [OLD_TOLVANK]]
#   TOLVANK      the program (default build-bench/tolvank: cmake --workflow --preset bench)
#   OLD_TOLVANK  an older build, for the restart (none: that row is left out)
# Environment:
#   PAIRS      pairs of runs (default 31, at least 31)
#   BENCH_DIR  where the runs work (default /dev/shm, a tmpfs); a directory on a disk times its flushes
#   CPU        the CPU the runs are pinned to (default 2)
#   TOOLS      where side_by_side, safe_start and make_journal are (default bench/ beside TOLVANK)
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
tolvank=$(realpath "${1:-$here/build-bench/tolvank}")
old=${2:+$(realpath "$2")}
tools=$(realpath "${TOOLS:-$(dirname "$tolvank")/bench}")
pairs=${PAIRS:-31}
cpu=${CPU:-2}
for program in "$tolvank" "$tools/side_by_side" "$tools/safe_start" "$tools/make_journal" ${old:+"$old"}; do
  [ -x "$program" ] || { echo "no program at $program: run cmake --workflow --preset bench first" >&2; exit 2; }
done
[ "$pairs" -ge 31 ] 2>/dev/null || { echo "PAIRS must be a number of at least 31" >&2; exit 2; }
base=${BENCH_DIR:-/dev/shm}
work=$(mktemp -d "$base/tolvank-starts-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$here/bench/make_table.sh" > table.tbl
printf '. ' > quit
# A listing of the table with everyone present, as the roll call before left it.
awk 'BEGIN { RS = "\r?\n"; printf "No.\tID\tName\r\n" } NF { printf "%d\t%s\t%s\t1\r\n", n++, $1, $2 }' table.tbl > marked.dat
"$tools/make_journal" table.tbl 50 long.note > long.log
# The note the program keeps beside its journal after the last of the 50 started, as that
# start left it; without user attributes on the file system the start reads the journal's end.
/usr/bin/env python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.tolvank.latest_start", open(sys.argv[2], "rb").read())' \
  long.log long.note 2>/dev/null || echo "no user attributes here: the start beside 50 roll calls reads the journal's end" >&2
# The journal's header alone: the first line of any journal.
head -n 1 long.log > empty.log

# A directory for one side: the table, the marked listing and its backup, and `journal`
# as tolvank.log (none for "").
directory() {
  local name=$1 journal=$2
  mkdir "$name"
  cp table.tbl "$name/table.tbl"
  cp marked.dat "$name/tolvank.dat"
  cp marked.dat "$name/tolvank.bak"
  [ -z "$journal" ] || cp --preserve=xattr "$journal" "$name/tolvank.log"
}
# A side for side_by_side: its directory, its journal cut back to its size when it has one.
side() {
  local name=$1
  printf -- '-i %s -o /dev/null -d %s' "$work/quit" "$work/$name"
  [ ! -f "$name/tolvank.log" ] || printf -- ' -t tolvank.log %s' "$(stat -c %s "$name/tolvank.log")"
}
row() {  # name, then side_by_side's arguments
  local name=$1 figures a b ratio q1 q3
  shift
  figures=$(taskset -c "$cpu" "$tools/side_by_side" "$pairs" "$@")
  read -r a b ratio _ _ q1 q3 <<<"$figures"
  printf '%-52s %8.3f ms %8.3f ms %6.3f  %5.3f-%-5.3f\n' "$name" "$(awk -v s="$a" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="$b" 'BEGIN { print s * 1e3 }')" "$ratio" "$q1" "$q3"
}

# safe_start leaves the listing and the backup that tolvank leaves.
directory check-tolvank empty.log
directory check-floor empty.log
(cd check-tolvank && "$tolvank" table.tbl < "$work/quit" > /dev/null 2>&1) || true
(cd check-floor && "$tools/safe_start" table.tbl < "$work/quit" > /dev/null 2>&1) || true
for file in tolvank.dat tolvank.bak; do
  cmp -s "check-tolvank/$file" "check-floor/$file" || { echo "safe_start's $file is not tolvank's" >&2; exit 1; }
done
rm -rf check-*

echo "tolvank:  $tolvank"
[ -z "$old" ] || echo "old:      $old"
echo "machine:  $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr), load $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "where:    $work ($(stat -f -c %T "$work")), pinned to CPU $cpu"
echo "table:    $(wc -l < table.tbl) entries; journal of 50 full roll calls: $(wc -c < long.log) bytes; medians of $pairs pairs"
echo
printf '%-52s %11s %11s %6s  %s\n' "A / B" "A" "B" "ratio" "pairs' ratios, quartiles"
directory long long.log
directory none empty.log
# shellcheck disable=SC2046 # side's words are meant to split
row "plain start beside 50 roll calls / beside none" $(side long) "$tolvank" table.tbl --vs $(side none) "$tolvank" table.tbl
directory floor empty.log
# shellcheck disable=SC2046
row "load and quit / safe_start" $(side none) "$tolvank" table.tbl --vs $(side floor) "$tools/safe_start" table.tbl
if [ -n "$old" ]; then
  directory old ""
  # shellcheck disable=SC2046
  row "restart / the old build" $(side none) "$tolvank" table.tbl --vs $(side old) "$old" table.tbl
fi
