#pragma once

// --merge: the roll call of another directory's journal folded into this directory's.

namespace tolvank {

// `tolvank --merge JOURNAL [table]`: the marks of JOURNAL's latest roll call, which must be
// of the table, taken into the roll call of this directory's listing (a new one when there
// is no listing), each line once; the mark that holds of each person kept, by the rule of
// core/journal_merge.hpp, and the listing made to follow. Runs beside the desks here, under
// their locks. The exit status.
int merge_command(const char* journal_name, const char* table_name);

}  // namespace tolvank
