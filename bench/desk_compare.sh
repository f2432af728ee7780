#!/usr/bin/env bash
# What a key costs at a desk while other desks mark: a desk that joins a roll call on the
# table of make_table.sh (32,767 entries) where 0, 1, 3 or 7 other desks mark someone about
# every 5 ms, beside a desk that joins a roll call of its own where no one marks. Both desks
# are started and timed by desk_keys, batch by batch, alternating: each batch is 500 times
# a key that no ID holds and Enter (1,000 looks at the marks, each with a search), then the
# quit question, declined. The claim is the ratio of the medians of the two desks'
# processor time a batch: a desk that learns what changed from the journal's new lines
# pays nearly nothing for the other desks' marks.
#
# Usage: bench/desk_compare.sh [TOLVANK]
#   TOLVANK  the program (default build-bench/tolvank, built by `cmake --workflow --preset bench`)
# Environment:
#   PAIRS        the number of pairs of batches (default 31, at least 31)
#   BENCH_DIR    where the roll calls run (default /dev/shm, a tmpfs)
#   CPU          the CPU to pin the two timed desks to (default 2)
#   MARKER_CPUS  the CPUs of the marking desks (default 8-14)
#   TOOLS        where desk_keys is (default bench/ beside TOLVANK)
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
tolvank=$(realpath "${1:-$here/build-bench/tolvank}")
desk_keys=$(realpath "${TOOLS:-$(dirname "$tolvank")/bench}")/desk_keys
pairs=${PAIRS:-31}
cpu=${CPU:-2}
marker_cpus=${MARKER_CPUS:-8-14}
for program in "$tolvank" "$desk_keys"; do
  [ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
done
[ "$pairs" -ge 31 ] 2>/dev/null || { echo "PAIRS must be a number of at least 31" >&2; exit 2; }
base=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/tolvank-desks-XXXXXX")
starts=()  # the descriptors that hold the first desks' keys open
cleanup() {
  touch "$work/stop"
  # In a subshell of its own: a desk gone already makes the write a SIGPIPE, which must not end this one.
  for fd in "${starts[@]}"; do (printf '. ' 1>&"$fd") 2> /dev/null || true; done
  wait || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
"$here/bench/make_table.sh" > whole.tbl
entries=$(wc -l < whole.tbl)
{ for _ in $(seq 500); do printf '#\r'; done; printf '.\r'; } > keys

# Starts the roll call in the directory $1, its first desk waiting for keys on a FIFO
# that the script holds open; `. ` ends it.
start_roll_call() {
  mkdir "$1" && mkfifo "$1/keys"
  (cd "$1" && exec "$tolvank" "$work/whole.tbl" < keys > /dev/null 2>&1) &
  local hold
  exec {hold}> "$1/keys"
  starts+=("$hold")
}
# A desk in $1 marking a random person about every 5 ms until the file stop exists: the
# digits of the ID, then + (again, for "Already present"), then Enter.
marking_desk() {
  (cd "$1" && while [ ! -e "$work/stop" ]; do printf '%05d++\r' $((RANDOM % entries)); sleep 0.005; done |
    taskset -c "$marker_cpus" "$tolvank" --join "$work/whole.tbl" > /dev/null 2>&1) &
  marking_pids+=($!)
}

# The marking desks end once they see the file stop; the first desk of the busy roll
# call once it has its quit.
marking_pids=()
wait_for_marking_desks() {
  for pid in "${marking_pids[@]}"; do wait "$pid" || true; done
  marking_pids=()
}

echo "tolvank:  $tolvank"
echo "machine:  $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "where:    $work ($(stat -f -c %T "$work")); timed desks on CPU $cpu, marking desks on $marker_cpus"
echo "medians of $pairs pairs of batches of 1,000 keys, alternating"
echo
start_roll_call quiet
printf '%-16s %14s %14s %7s %-13s %s\n' "desks marking" "CPU a batch" "with none" ratio " (pairs)" "wall a batch / with none"
for k in 0 1 3 7; do
  rm -f stop
  start_roll_call "busy-$k"
  sleep 0.5
  for _ in $(seq "$k"); do marking_desk "busy-$k"; done
  sleep 1
  read -r a b ratio q1 q3 wa wb <<<"$(taskset -c "$cpu" "$desk_keys" "$pairs" keys "busy-$k" quiet \
    "$tolvank" --join "$work/whole.tbl")"
  marks=$(grep -c $'\tmark\t' "busy-$k/tolvank.log" || true)  # while the timed desks ran, and before
  touch stop
  printf '. ' >&"${starts[-1]}"
  wait_for_marking_desks
  awk -v k="$k" -v a="$a" -v b="$b" -v r="$ratio" -v q1="$q1" -v q3="$q3" -v wa="$wa" -v wb="$wb" -v m="$marks" 'BEGIN {
    printf "%-16s %11.2f ms %11.2f ms %7.3f %.3f-%.3f  %.2f / %.2f ms (%d marks journaled)\n", k, a * 1e3, b * 1e3, r, q1, q3,
      wa * 1e3, wb * 1e3, m }'
done
