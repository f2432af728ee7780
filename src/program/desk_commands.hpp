#pragma once

// The commands for several desks on one roll call: another desk joining it, and its
// totals and desks now.

namespace tolvank {

// `tolvank --join [table]`: a desk on the roll call running in the current directory,
// on the listing of exactly that table; no backup is made and nothing is emptied.
int join_roll_call(const char* table_name);

// `tolvank --status`: the totals of the listing now, as the end of a roll call prints
// them, and the desks on it, on standard output. Takes no lock and changes no file.
int print_status();

}  // namespace tolvank
