#!/usr/bin/env bash
# The table the whole-run comparisons time, on standard output: 32,767 entries.
set -euo pipefail
export LC_ALL=C
# IDs of 8 to 12 characters (mixed-case letters, then five digits that make them
# unique), names of 6 to 20 bytes, every fourth in a double-byte character set; CR LF
# line ends, as a DOS table has them.
awk 'BEGIN {
  srand(20261220)
  for (i = 0; i < 32767; i++) {
    id = ""; n = 3 + int(rand() * 5)
    for (k = 0; k < n; k++) id = id sprintf("%c", (rand() < 0.5 ? 65 : 97) + int(rand() * 26))
    id = id sprintf("%05d", i)
    name = ""; n = 6 + int(rand() * 15)
    if (i % 4 == 0) for (k = 0; k + 1 < n; k += 2) name = name sprintf("%c%c", 136 + int(rand() * 24), 64 + int(rand() * 63))
    else for (k = 0; k < n; k++) name = name sprintf("%c", (rand() < 0.5 ? 65 : 97) + int(rand() * 26))
    printf "%s %s\r\n", id, name
  }
}'
