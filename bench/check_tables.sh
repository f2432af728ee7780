#!/usr/bin/env bash
# Writes into DIR the tables of 32,767 entries that `--check` is timed on, one per shape
# of IDs, each NAME.tbl; names are short, so that the IDs are most of each table.
#
# Usage: bench/check_tables.sh DIR
set -euo pipefail
export LC_ALL=C
dir=${1:?usage: bench/check_tables.sh DIR}
mkdir -p "$dir"
shape() {  # name, then the awk code that sets id for entry i (0 to 32766)
  awk -v entries=32767 'function letters(n, alphabet,   s, k) {
      s = ""; for (k = 0; k < n; k++) s = s substr(alphabet, 1 + int(rand() * length(alphabet)), 1); return s
    }
    function times(text, n,   s) { s = ""; while (length(s) < n) s = s text; return substr(s, 1, n) }
    BEGIN { srand(20261220); az = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
      for (i = 0; i < entries; i++) { '"$2"'; printf "%s N%d\n", id, i % 100 } }' > "$dir/$1.tbl"
}
# 1 lies in 10 to 19, 21, 31...: thousands of findings.
shape numbers 'id = i + 1'
shape random 'id = letters(4 + int(rand() * 60), az)'
shape fixed_width 'id = letters(8, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789")'
shape shared_prefix 'if (i == 0) prefix = letters(100, az); id = prefix sprintf("%05d", i)'
shape every_length 'id = letters(1 + i % 200, "abcd")'
shape longer_than_search 'id = letters(128 + int(rand() * 100), "abc")'
# Each ID of a group of eight is a part of the group's longest.
shape inside_others 'if (i % 8 == 0) whole = letters(40 + int(rand() * 40), az);
  from = 1 + int(rand() * 10); id = i % 8 == 0 ? whole : substr(whole, from, 5 + int(rand() * 25))'
# One word of a and b repeated for 100 to 300 bytes, then a few bytes more.
shape repeated_word 'id = times(letters(1 + int(rand() * 4), "ab"), 100 + int(rand() * 200)) letters(int(rand() * 4), "ab")'
