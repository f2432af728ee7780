#!/usr/bin/env bash
# Turns a spreadsheet's export into a table for tolvank:
#   bash table-from-export.sh EXPORT > TABLE
# The export has a header row, then one person a row: the ID in the first column, the
# name in the second, further columns dropped. It is read as UTF-16 with a byte-order
# mark, as LibreOffice saves a Text CSV in the character set "Unicode"; for a UTF-8
# export such as Excel's "CSV UTF-8", set FROM=UTF-8. Its fields are separated by
# commas, and none holds one; for a tab-separated export, set SEP=$'\t'.
# The table is written in UTF-8, a tab between ID and name, a name of several words
# joined by underscores, and IDs made of digits alone padded with zeros to one length.
set -euo pipefail
iconv -f "${FROM:-UTF-16}" -t UTF-8 "$1" |
  tr -d '\r' |
  awk -F "${SEP:-,}" '
    NR == 1 { next }
    {
      id = $1; name = $2
      gsub(/^ +| +$/, "", id); gsub(/^ +| +$/, "", name)
      gsub(/ +/, "_", name)
      if (id == "" && name == "") next
      if (id == "" || name == "") {
        print "row " NR ": an ID or a name is missing" > "/dev/stderr"
        bad = 1
      }
      ids[++n] = id; names[n] = name
      if (length(id) > width) width = length(id)
    }
    END {
      if (bad) exit 1
      for (i = 1; i <= n; i++) {
        if (ids[i] ~ /^[0-9]+$/)
          while (length(ids[i]) < width) ids[i] = "0" ids[i]
        print ids[i] "\t" names[i]
      }
    }'
