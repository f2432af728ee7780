#!/usr/bin/env bash
# The operator's guide's worked example, from a spreadsheet to a table and back: the
# sample export (LibreOffice's "Unicode" CSV: UTF-16 with a byte order mark, CR LF, a
# header row, names of several words) is imported, with a warning for each ID that lies
# inside another; a roll call is taken on the table; the absent list is a table of its
# own for the latecomers' roll call. The README shows what the import prints, exactly.
# Usage: example_test.sh SOURCE_DIR TOLVANK
set -euo pipefail
source_dir=$1
tolvank=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "$*"
  exit 1
}

# Run from the sources, as the README does; the import opens no other file.
status=0
(cd "$source_dir" && "$tolvank" --import examples/class-export.csv) >"$scratch/class.tbl" 2>"$scratch/import.err" ||
  status=$?
[ "$status" -eq 0 ] || fail "the import ended with $status: $(cat "$scratch/import.err")"
cd "$scratch"
printf '%s\t%s\n' 1 Anna_Berg 2 Björn_Ek 3 Cecilia_Holm 4 David_Lind 5 Elin_Sjö 6 Fredrik_Åberg \
  7 Greta_Nyström 8 Hugo_Ek 9 Ida_Karlsson 10 Johan_Lundqvist 11 Karin_Öberg 12 Lars_Olof_Nilsson >expected.tbl
cmp class.tbl expected.tbl || fail "the table made from the export differs: $(diff expected.tbl class.tbl)"
warning='can never be the only match: every text that finds it also finds'
advice='make every ID the same length (pad numbers with zeros: 01 for 1, as tolvank --import --pad does)'
cat >expected.err <<END
examples/class-export.csv:2: warning: "1" $warning "10" on row 11; $advice
examples/class-export.csv:3: warning: "2" $warning "12" on row 13; $advice
examples/class-export.csv: 12 entries written, after the header row "Student no.", "Name", comma-separated
END
cmp import.err expected.err || fail "the import said: $(cat import.err)"

status=0
printf '. ' | "$tolvank" "$source_dir/examples/class-export.csv" >/dev/null 2>err || status=$?
[ "$status" -eq 4 ] && [ "$(cat err)" = "Abnormal TBL file." ] ||
  fail "the export itself loaded (status $status): $(cat err)"

# 10 is found alone; then the absent list is the latecomers' table.
status=0
printf '10+. ' | "$tolvank" class.tbl >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "the roll call on the table ended with $status: $(cat err)"
grep -qxF "$(printf '\tPRESENTt: [10]-[Johan_Lundqvist]')" out || fail "10 was not marked: $(cat out)"
"$tolvank" --absent class.tbl >late.tbl 2>err || fail "--absent failed: $(cat err)"
grep -v Johan expected.tbl | cmp - late.tbl || fail "the absent list differs: $(cat late.tbl)"
[ "$(cat err)" = "Absent : 11[persons]" ] || fail "--absent said: $(cat err)"
status=0
printf '11+. ' | "$tolvank" late.tbl >out 2>err || status=$?
[ "$status" -eq 1 ] && grep -qxF "$(printf '\tPRESENTt: [11]-[Karin_Öberg]')" out ||
  fail "the latecomers' roll call: $status, $(cat out)"

# The guide shows the import's own words, so they cannot drift from what is tested.
readme=$(cat "$source_dir/README.md")
while IFS= read -r line; do
  [[ $readme == *"    $line"* ]] || fail "README.md does not show: $line"
done <expected.err
echo "worked example: ok"
