#pragma once

#include <cstdio>

#include "rollcall/console.hpp"
#include "roster/listing.hpp"
#include "roster/roster.hpp"

namespace tolvank {

// The roll call on a loaded roster, from the first key to the exit status: the listing
// written whole into the open file `listing_fd` and kept current, the keys taken from
// `keys`, the dialogue on `out`, then the listing finished and the totals on standard error.
int roll_call(Roster& roster, int listing_fd, Console& keys, std::FILE* out);

// Takes keys into the search text and searches after each one, until the operator
// confirms the quit question or the keys end. Each mark goes into `listing` at once.
void take_roll_call(Roster& roster, Console& keys, std::FILE* out, Listing& listing);

// Finishes the listing and reports the totals on standard error, then, when a write of
// the listing failed in the run (shown once already as it happened), that failure again;
// returns the exit status.
int end_roll_call(const Roster& roster, Listing& listing);

}  // namespace tolvank
