#pragma once

// `tolvank --absent`, as the entry point calls it.

#include "core/roster.hpp"

namespace tolvank {

// `tolvank --absent [table]`, once the table has loaded into `roster`: takes the marks
// of the directory's listing, which must be one of exactly that table, and prints the
// entries not marked present as a table on standard output, their number on standard
// error. Takes no lock and changes no file. Returns the exit status: kExitAnswered,
// kExitNoListing without a listing, kExitFault when it is not one of the table or the
// output cannot be written.
int absent_command(Roster& roster);

}  // namespace tolvank
