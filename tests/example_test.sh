#!/usr/bin/env bash
# The operator's guide's worked example: the script in examples/ turns the sample
# spreadsheet export (UTF-16 with a byte-order mark, CR LF, a header row, names of
# several words) into a table the program loads and marks from, while the export as it
# is does not load. The README and the manual page show the script's own commands.
# Usage: example_test.sh SOURCE_DIR TOLVANK
set -euo pipefail
source_dir=$1
tolvank=$2
script=$source_dir/examples/table-from-export.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
fail() {
  echo "$*"
  exit 1
}

bash "$script" "$source_dir/examples/class-export.csv" >class.tbl
printf '%s\t%s\n' 01 Anna_Berg 02 Björn_Ek 03 Cecilia_Holm 04 David_Lind 05 Elin_Sjö 06 Fredrik_Åberg \
  07 Greta_Nyström 08 Hugo_Ek 09 Ida_Karlsson 10 Johan_Lundqvist 11 Karin_Öberg 12 Lars_Olof_Nilsson >expected.tbl
cmp class.tbl expected.tbl || fail "the table made from the export differs: $(diff expected.tbl class.tbl)"

status=0
printf '. ' | "$tolvank" "$source_dir/examples/class-export.csv" >/dev/null 2>err || status=$?
[ "$status" -eq 4 ] && [ "$(cat err)" = "Abnormal TBL file." ] ||
  fail "the export itself loaded (status $status): $(cat err)"

# 1 lies inside 10, 11 and 12; padded to 01 it is found alone.
status=0
printf '01+. ' | "$tolvank" class.tbl >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "the roll call on the table ended with $status: $(cat err)"
grep -qxF "$(printf '\tPRESENTt: [01]-[Anna_Berg]')" out || fail "01 was not marked: $(cat out)"
[ "$(cat err)" = "$(printf '\nPresent: 1[persons]\nAbsent : 11[persons]')" ] || fail "totals: $(cat err)"
{
  printf 'No.\tID\tName\r\n'
  awk -F'\t' '{ printf "%d\t%s\t%s\t%d\r\n", NR - 1, $1, $2, NR == 1 }' expected.tbl
} >expected.dat
cmp tolvank.dat expected.dat || fail "the listing differs"

# The documents show the commands themselves, so they cannot drift from what is tested.
commands=$(sed -n '/^set -euo pipefail$/,$p' "$script")
readme=$(cat "$source_dir/README.md")
[[ $readme == *"$(sed 's/^/    /' <<<"$commands")"* ]] || fail "README.md does not show the commands of $script"
page=$(sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\e/\\/g' -e 's/\\&//g' "$source_dir/man/tolvank.1")
[[ $page == *"$commands"* ]] || fail "man/tolvank.1 does not show the commands of $script"
echo "worked example: ok"
