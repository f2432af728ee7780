#pragma once

// What the journal says of a roll call, read by the tests on their own, and the check that
// the listing, --status, --history and --report all say the same of it once no desk runs.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "program_support.hpp"

namespace tolvank::testing {

// The journal's columns, in their order.
enum JournalColumn : std::size_t {
    at_time,
    desk_name,
    roll_call_number,
    event_name,
    entry_number,
    entry_id,
    mark_before,
    mark_after,
    table_name,
    entry_count,
    table_print,
    present_count,
    absent_count,
    restored_from,
    roll_call_identity,
    line_check,
    column_count,
};

// A line of the journal after its header, split at its tabs. Whole: it has every column
// and its check fits its bytes; `text` is the line as it is, for a failure to show.
struct JournalRow {
    std::vector<std::string> columns;
    bool whole = false;
    std::string text;
    const std::string& operator[](JournalColumn column) const {
        static const std::string none;
        return column < columns.size() ? columns[column] : none;
    }
};

std::vector<JournalRow> journal_rows(const std::string& journal);

// The identities of the roll calls, in the order --history numbers them: each by the first
// whole line that starts a desk on it.
std::vector<std::string> roll_call_identities(const std::vector<JournalRow>& rows);

// The marks ('0' or '1' each) of roll call `identity`: its "was" and "mark" lines applied
// in the journal's order to `entries` absent entries.
std::string folded_marks(const std::vector<JournalRow>& rows, const std::string& identity, std::size_t entries);

// The whole "mark" lines of roll call `identity`, in order, as "ID" and the mark after ("3A021").
std::vector<std::string> marks_journaled(const std::vector<JournalRow>& rows, const std::string& identity);

// The IDs and marks of the confirmation lines on a screen ("3A021"), in order.
std::vector<std::string> confirmations(const std::string& shown);

// The checks of a directory in which no desk runs: the listing of `table` (named `name` on
// the command line) is the fold of roll call `identity`, every journal line is whole,
// --status and --history give that roll call's totals, and --report gives each entry its
// mark and the time and desk of its latest mark line, in that roll call or the ones it was
// restored from.
void check_recorded_roll_call(const ScratchDir& dir, const std::string& name, std::string_view table,
                              const std::string& identity);

}  // namespace tolvank::testing
