#pragma once

// The roll call on a loaded roster: the one loop that reads keys, feeds them to the
// dialogue, records the marks and reports at the end.

#include <cstdio>

#include "console/console.hpp"
#include "console/display.hpp"
#include "core/key_source.hpp"
#include "core/roster.hpp"
#include "store/desk_locks.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"

namespace tolvank {

// The roll call on a loaded roster, from the first key to the exit status: the listing
// written whole into `listing` (its place or its open file) and kept current, the keys
// taken from `keys`, the dialogue on `out`, then the listing finished and the totals on
// standard error. How it is shown, and the hint at its start, follow from those
// streams, once. Several desks on one roll call share the listing under `desks`. Each
// confirmed mark also goes into `journal`, whose start line is written already.
int roll_call(Roster& roster, Listing& listing, Console& keys, std::FILE* out, const DeskLock& desks, Journal& journal);

// Takes keys, prints what waits for each and feeds it to the dialogue, until the operator
// confirms the quit question or the keys end. Each mark goes into `listing` before its
// confirmation is printed, and so does its line in `journal`; the first failure of each
// shows at once on standard error. The dialogue is shown as `screen` says, with its hint
// after a search that found nobody. With `desks`, the marks come from the listing, which
// other desks may change.
void take_roll_call(Roster& roster, const KeySource& keys, std::FILE* out, Listing& listing, Journal& journal,
                    const Display& screen = {}, const DeskLock* desks = nullptr);

// Finishes the listing, journals the desk's end and reports the totals on standard error,
// then, when a write of the listing or the journal failed in the run (shown once already
// as it happened), that failure again; returns the exit status.
int end_roll_call(Roster& roster, Listing& listing, Journal& journal);

}  // namespace tolvank
