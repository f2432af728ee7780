#pragma once

// The commands that read the journal back: --history, --restore's choice of roll call, and --report.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/journal_format.hpp"
#include "core/roster.hpp"
#include "store/places.hpp"

namespace tolvank {

// --history: one line per roll call of the journal, oldest first; the exit status.
int show_history();

// The journal read for a restore of the roll call numbered `number` (decimal, as typed),
// its marks kept for that roll call alone; nothing when there is no journal.
std::optional<JournalRecord> read_journal_for_restore(const char* number);

// The roll call numbered `number` (decimal, as typed) in `record`; nothing when there is none.
const RecordedRollCall* recorded_roll_call(const JournalRecord& record, const char* number);

// What --report and --workbook tell: the table with the listing's marks, and the roll call
// of that listing with the times and desks of its marks, when the journal has it.
struct Report {
    Roster roster;
    std::optional<RecordedRollCall> call;
};

// The report of `table_name` and the listing in the current directory, read as --report
// reads them; the exit status when they cannot be had (the message printed), else nothing.
std::optional<int> read_report(const char* table_name, Report& report);

// The time and desk of the latest mark of `entry` in the report's journal; none when the
// journal has none.
const std::pair<std::string, std::string>* latest_mark(const Report& report, std::size_t entry);

// `tolvank --report [table]`: the table loaded, the listing, which must be one of exactly
// that table, read as --absent reads it, and a CSV row per entry with the time and desk
// of its latest mark in the journal, on standard output. Reads only; the exit status.
int report_command(const char* table_name);

}  // namespace tolvank
