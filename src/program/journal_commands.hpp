#pragma once

// The commands that read the journal back: --history, --restore's choice of roll call, and --report.

#include <cstdint>

#include "core/journal_format.hpp"
#include "core/roster.hpp"
#include "store/places.hpp"

namespace tolvank {

// --history: one line per roll call of the journal, oldest first; the exit status.
int show_history();

// The roll call numbered `number` (decimal, as typed) in `record`; nothing when there is none.
const RecordedRollCall* recorded_roll_call(const JournalRecord& record, const char* number);

// --report on a roster that holds the listing's marks: a CSV row per entry with the time
// and desk of its latest mark in the journal; the exit status.
int print_report(const Roster& roster, std::uint64_t fingerprint);

}  // namespace tolvank
