#!/usr/bin/env bash
# Whole-program comparison on the largest roster: tolvank loading a 32,767-entry table and
# quitting, beside awk writing the same listing and cat copying the table (the floor);
# then tolvank running 1,000 searches, beside loading and quitting alone; and the peak
# memory of that roster less that of a one-entry one. Every time is the median of RUNS
# runs (default 7).
#
# Usage: bench/compare.sh [TOLVANK] [TABLE KEYS]
#   TOLVANK  the program (default: build-bench/tolvank, built by `cmake --workflow --preset bench`)
#   TABLE, KEYS  a table and a key stream to use instead of the generated ones
# BENCH_DIR: where the runs write (default: a tmpfs, /dev/shm, where there is one, so that
# tolvank's flush of its listing to the disk, which cat and awk do not do, is not what is
# measured; point it at a disk to see that too).
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
tolvank=$(realpath "${1:-$here/build-bench/tolvank}")
runs=${RUNS:-7}
[ -x "$tolvank" ] || { echo "no program at $tolvank: run cmake --workflow --preset bench first" >&2; exit 2; }
base=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/tolvank-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ $# -ge 3 ]; then
  cp "$2" table.tbl
  cp "$3" keys
else
  # IDs of 8 to 12 characters (mixed-case letters, then five digits that make them
  # unique), names of 6 to 20 bytes, every fourth in a double-byte character set.
  awk 'BEGIN {
    srand(20261220)
    for (i = 0; i < 32767; i++) {
      id = ""; n = 3 + int(rand() * 5)
      for (k = 0; k < n; k++) id = id sprintf("%c", (rand() < 0.5 ? 65 : 97) + int(rand() * 26))
      id = id sprintf("%05d", i)
      name = ""; n = 6 + int(rand() * 15)
      if (i % 4 == 0) for (k = 0; k + 1 < n; k += 2) name = name sprintf("%c%c", 136 + int(rand() * 24), 64 + int(rand() * 63))
      else for (k = 0; k < n; k++) name = name sprintf("%c", (rand() < 0.5 ? 65 : 97) + int(rand() * 26))
      print id " " name
    }
  }' > table.tbl
  # 1,000 searches: each types a random entry's whole ID, a key at a time, which finds it
  # alone at the end, and cancels the dialogue with a space; then the quit.
  awk 'BEGIN { srand(7) } { id[NR] = $1 } END {
    for (s = 0; s < 1000; s++) printf "%s ", id[1 + int(rand() * NR)]
    printf ". "
  }' table.tbl > keys
fi
printf 'A1 Ann\n' > one.tbl
printf '. ' > quit

# The median wall time, in seconds, of running "$@" RUNS times.
median() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.6f", t[int((NR + 1) / 2)] / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

run_cat() { cat table.tbl > copy.tbl; }
run_awk() { awk '{print NR-1"\t"$1"\t"$2"\t0"}' table.tbl > awk.dat; }
run_load() { "$tolvank" table.tbl < quit > screen; }
run_searches() { "$tolvank" table.tbl < keys > screen; }

t_cat=$(median run_cat)
t_awk=$(median run_awk)
t_load=$(median run_load)
t_searches=$(median run_searches)
keys=$(wc -c < keys)

# Peak resident memory in KiB of a run that loads table $1 and quits (its status is 1).
peak() {
  /usr/bin/time -f %M -o peak.txt "$tolvank" "$1" < quit >/dev/null 2>&1 || true
  tail -n 1 peak.txt
}
table_bytes=$(wc -c < table.tbl)
if [ -x /usr/bin/time ]; then
  memory=$(( $(peak table.tbl) - $(peak one.tbl) ))
  memory_ratio=$(awk -v m="$memory" -v b="$table_bytes" 'BEGIN { printf "%.2f", m * 1024 / b }')
else
  memory="?"
  memory_ratio="n/a (no /usr/bin/time)"
fi

echo "tolvank:  $tolvank"
echo "where:    $work ($(stat -f -c %T "$work"))"
echo "table:    $(wc -l < table.tbl) entries, $table_bytes bytes; keys: $keys bytes; median of $runs runs"
echo
printf '%-46s %10s\n' "" "seconds"
printf '%-46s %10s\n' "cat of the table to a file (floor)" "$t_cat"
printf '%-46s %10s\n' "awk writing the same listing" "$t_awk"
printf '%-46s %10s\n' "tolvank loading and quitting" "$t_load"
printf '%-46s %10s\n' "tolvank running 1,000 searches" "$t_searches"
echo
printf '%-46s %10s   %s\n' "ratio" "value" "target"
printf '%-46s %10s   %s\n' "load and quit / cat" "$(ratio "$t_load" "$t_cat")" "<= 1.5"
printf '%-46s %10s   %s\n' "load and quit / awk" "$(ratio "$t_load" "$t_awk")" "< 1"
printf '%-46s %10s\n' "1,000 searches / load and quit" "$(ratio "$t_searches" "$t_load")"
printf '%-46s %9s%%\n' "one key / load" \
  "$(awk -v s="$t_searches" -v l="$t_load" -v k="$keys" 'BEGIN { printf "%.3f", (s - l) / k / l * 100 }')"
printf '%-46s %10s   %s\n' "peak memory (32,767 less 1 entry) / table" "$memory_ratio" "<= 3"
echo "(peak memory difference: $memory KiB)"
