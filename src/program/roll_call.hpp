#pragma once

// The roll call on a loaded roster: the one loop that reads keys, feeds them to the
// dialogue, has the marks recorded and reports at the end.

#include <cstddef>
#include <cstdio>
#include <string>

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
    // When and at which desk `entry` was last marked in this roll call, as the journal says;
    // false (both left empty) when it does not. Null: never known.
    bool (*when_marked)(void* book, std::size_t entry, std::string& time, std::string& desk) = nullptr;
};

MarkBook attendance_book(Attendance& attendance);

// The roll call on a loaded roster, from the first key to the exit status: the listing
// written whole and kept current, the keys taken from `keys`, the dialogue on `out`, then
// the end of `attendance` and the totals on standard error. How it is shown, and the hint
// at its start, follow from those streams, once. With `scanner`, each line of keys is a
// whole ID marked present at once (take_scanned_roll_call), else the dialogue's keys.
int roll_call(Roster& roster, Attendance& attendance, Console& keys, std::FILE* out, bool scanner = false);

// Takes keys, shows what waits for each and feeds it to the dialogue, until the operator
// confirms the quit question or the keys end: the roster, where the keys come from, where
// the dialogue goes, and the roll call on the disk, nothing else. Each mark goes into
// `book` before its confirmation is shown; what failed on the way shows at once on
// standard error.
void take_roll_call(Roster& roster, const KeySource& keys, View& view, const MarkBook& book);

// The scanner's mode of take_roll_call(): each line of keys ended by Enter is one ID,
// looked up whole, letter case aside, and that person marked present at once; an ID
// present already or in no entry is told, nothing changed; a line of the quit key then
// the confirming key ends it.
void take_scanned_roll_call(Roster& roster, const KeySource& keys, View& view, const MarkBook& book);

// Holds the marks for the answer about `entry`, waiting for another desk's hold as long as
// it lasts: said once it has lasted a second, given up by the cancel key or the end of the
// keys (an end signal), which is then put in `given_up_by`. False when given up.
bool hold_for(const MarkBook& book, Roster& roster, std::size_t entry, const KeySource& keys, const View& view,
              int& given_up_by);

// A mark recorded: what failed on the way, then its confirmation, then what it still lacks.
void confirm_recorded_mark(const View& view, const Roster& roster, std::size_t entry, const RecordedMark& recorded);

}  // namespace tolvank
