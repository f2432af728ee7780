#pragma once

// Which entries of a loaded roster some keys can mark, found the slow, literal way: the
// roll call's own dialogue fed every sequence of keys that leads somewhere new, from an
// empty search on, until no new search text is left. For small tables only.

#include <vector>

#include "core/roster.hpp"

namespace tolvank::testing {

// For each entry of `roster`, whether some keys typed from the start of a roll call open
// the mark question for it.
std::vector<bool> markable_by_keys(Roster& roster);

}  // namespace tolvank::testing
