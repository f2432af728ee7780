#pragma once

// The marks of an earlier roll call, taken from its listing.

#include <string_view>

#include "roster.hpp"

namespace tolvank {

// Takes the marks of a listing that an earlier roll call on the same table wrote, so
// that the roll call goes on where it stopped. The listing must be exactly what
// write_listing() gives for this roster with some marks set: the header, then one line
// per entry with its number, ID and name, the mark 0 or 1, CR LF line ends, nothing
// more. Anything else (cut short, edited, of another table) leaves the marks alone and
// returns false.
bool take_marks_from_listing(Roster& roster, std::string_view listing);

}  // namespace tolvank
