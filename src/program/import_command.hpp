#pragma once

// `tolvank --import`, as the entry point calls it.

#include <span>

namespace tolvank {

// `tolvank --import [--pad] EXPORT [ID-COLUMN NAME-COLUMN...]`: reads the export, writes the
// table to standard output only when nothing is wrong with it, and every finding on
// standard error as `EXPORT:ROW: text`, then a summary line. Opens no other file.
// Returns the exit status: kExitImported, kExitNotImported, kExitNoTable when the export
// cannot be read, kExitFault when the table cannot be written or does not fit in memory.
// With `pad_ids`, every ID of digits alone is padded with zeros to the longest's length.
int import_command(const char* export_name, std::span<const char* const> columns, bool pad_ids);

}  // namespace tolvank
