#pragma once

// What a new roll call's start needs of the journal, read from the journal's end: the
// number the roll call gets, without reading the roll calls before the latest one.

#include <cstddef>
#include <string_view>

namespace tolvank {

// The journal read backwards, whole lines at a time, as far as the latest line that began
// a roll call of its own (a new one or a restore). The program numbers every roll call it
// begins one past every number before it, so no line before that one numbers higher; the
// start lines after it (resumes and joins, which go on with a roll call or begin one past
// the highest) give the rest.
// Invariants: once `settled` or `unsure`, nothing more is read; `highest` is the highest
// number of the start lines read.
struct JournalTail {
    std::size_t highest = 0;
    bool settled = false;  // the latest line that began a roll call of its own has been read
    // A header line came first, or a line too long to be the program's: the lines before it
    // may be another journal's, or one written before lines had checks. The journal is then
    // read whole instead.
    bool unsure = false;
};

// Adds `lines`, whole lines of the journal that come just before those added so far (the
// last without its line feed), from their end back. Only the start lines and the headers
// are parsed; the other lines are passed over in vector code.
void add_tail_lines(JournalTail& tail, std::string_view lines);

// The number a roll call started now gets, once the tail is settled.
std::size_t next_roll_call(const JournalTail& tail);

}  // namespace tolvank
