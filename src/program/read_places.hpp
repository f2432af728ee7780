#pragma once

// The directory's files as the commands that only read them reach them (--absent,
// --report, --history, --status): through the checks a start makes, each refusal said
// once with its status.

#include <optional>

#include "core/roster.hpp"
#include "store/places.hpp"

namespace tolvank {

// The journal, checked as a start checks it: in a shared directory one that place_of()
// refuses is said to be one that cannot be opened. The exit status then, else nothing.
std::optional<int> refuse_journal(const Directory& directory);

// The marks of the directory's listing into `roster`, read no further than the listing of
// `roster` can reach. The exit status when there is none (kExitNoListing), when it may
// not be used, or when it is no listing of exactly that table, said; else nothing.
std::optional<int> take_listing_marks(Roster& roster, const Directory& directory);

}  // namespace tolvank
