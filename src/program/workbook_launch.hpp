#pragma once

// `tolvank --workbook`: the writer of workbooks run in the program's place.

namespace tolvank {

// Runs tolvank-workbook with the same arguments in this process's place, found by a path
// fixed from this executable's own (kWorkbookWriterPlaces), never by PATH. Returns only
// when it cannot be run, having said so: the exit status then.
int run_workbook_writer(char** argv);

}  // namespace tolvank
