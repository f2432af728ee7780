#pragma once

// The commands that read the journal back: --history, the end of --restore, and --report.

#include <cstdint>
#include <optional>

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

// Puts `roster`'s listing in place of the listing (written beside it, on the disk, then
// renamed), journals a new roll call restored from `call`, and prints the totals; the
// exit status.
int restore_listing(const Roster& roster, const char* table_name, const RecordedRollCall& call, const Place& place);

// --report on a roster that holds the listing's marks: a CSV row per entry with the time
// and desk of its latest mark in the journal; the exit status.
int print_report(const Roster& roster, std::uint64_t fingerprint);

}  // namespace tolvank
