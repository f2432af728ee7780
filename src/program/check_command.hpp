#pragma once

// `tolvank --check`, as the entry point calls it.

namespace tolvank {

// `tolvank --check`: reads the table once, loads it as a roll call would, and prints
// every finding as `TABLE:LINE: text` (the form editors jump from), then a summary line,
// on standard output, a kind found many times told once with a few examples unless
// `every_finding`. Opens no other file. Returns the exit status: 0 no findings, 1
// findings on a table that loads, kExitNoTable, or kExitFault for an abnormal table.
int check_command(const char* table_name, bool every_finding = false);

}  // namespace tolvank
