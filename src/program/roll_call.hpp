#pragma once

// The roll call on a loaded roster: the one loop that reads keys, feeds them to the
// dialogue, has the marks recorded and reports at the end.

#include <cstddef>
#include <cstdio>

#include "console/console.hpp"
#include "console/display.hpp"
#include "console/view.hpp"
#include "core/key_source.hpp"
#include "core/roster.hpp"
#include "store/attendance.hpp"

namespace tolvank {

// What the key loop needs of the roll call on the disk, and no more: the marks as they
// stand, the hold for an answer, the answer's mark recorded. `attendance_book()` gives the
// program's; a test gives one of its own.
struct MarkBook {
    void* book = nullptr;
    // The roster's marks brought up to the roll call's; true when the listing had to be put
    // back in its place (it was replaced or removed meanwhile).
    bool (*look)(void* book, Roster& roster) = nullptr;
    // The marks held for the answer about `entry`, its mark read as it stands; false while
    // another desk holds them.
    bool (*hold)(void* book, Roster& roster, std::size_t entry) = nullptr;
    // The answer's mark (none: `marked` is nullptr) recorded, the hold let go.
    RecordedMark (*record)(void* book, const Roster& roster, const std::size_t* marked) = nullptr;
};

MarkBook attendance_book(Attendance& attendance);

// The roll call on a loaded roster, from the first key to the exit status: the listing
// written whole and kept current, the keys taken from `keys`, the dialogue on `out`, then
// the end of `attendance` and the totals on standard error. How it is shown, and the hint
// at its start, follow from those streams, once.
int roll_call(Roster& roster, Attendance& attendance, Console& keys, std::FILE* out);

// Takes keys, shows what waits for each and feeds it to the dialogue, until the operator
// confirms the quit question or the keys end: the roster, where the keys come from, where
// the dialogue goes, and the roll call on the disk, nothing else. Each mark goes into
// `book` before its confirmation is shown; what failed on the way shows at once on
// standard error.
void take_roll_call(Roster& roster, const KeySource& keys, View& view, const MarkBook& book);

}  // namespace tolvank
