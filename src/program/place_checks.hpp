#pragma once

// The checks that every command makes of the directory's files before it uses them, each
// refusal said once with its status, and the listing read through them.

#include <optional>

#include "core/roster.hpp"
#include "store/places.hpp"

namespace tolvank {

// The exit status when the journal may not be used, said: a device, which would take its
// lines nowhere, or one file with the table (`table_name`, nullptr for none), the listing
// or the backup, which its lines would spoil; in a shared directory also one that
// place_of() refuses, which may be another's trap. Elsewhere a journal that cannot be used
// is one that cannot be written, which stops no roll call. Else nothing.
std::optional<int> refuse_journal(const Directory& directory, const char* table_name);

// The marks of the directory's listing into `roster`, read no further than the listing of
// `roster` can reach. The exit status when there is none (kExitNoListing), when it may
// not be used, or when it is no listing of exactly that table, said; else nothing.
std::optional<int> take_listing_marks(Roster& roster, const Directory& directory);

}  // namespace tolvank
