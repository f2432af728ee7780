#pragma once

// The people a roll call has not marked present, as a table of their own, so that the
// latecomers' roll call takes it as it is.

#include <cstddef>
#include <string>

#include "core/roster.hpp"

namespace tolvank {

// One line per entry whose mark is 0, in entry order: its ID, a tab, its name, a LF.
std::string absent_table(const Roster& roster);

}  // namespace tolvank
