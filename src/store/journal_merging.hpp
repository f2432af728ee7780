#pragma once

// The journals of --merge read a line at a time: another directory's, whose damaged lines are
// counted, and this one's, for the roll call that the merge folds them into.

#include <cstddef>
#include <string_view>

#include "core/journal_format.hpp"

namespace tolvank {

// Reads the journal `name` a piece at a time, in its order, each line's length bounded, and
// gives each whole line of the program's to `take`. Lines that are cut, glued, too long or
// fail their check are counted in `damaged`, and given to `skip` (when there is one) as
// their text, but for the too long ones. False when it is no regular file that can be read.
bool read_journal_lines(const char* name, void (*take)(void* context, const JournalLine& line),
                        void (*skip)(void* context, std::string_view text), void* context, std::size_t& damaged);

}  // namespace tolvank
