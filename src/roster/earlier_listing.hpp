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

// What the bytes of a listing, of whatever table, are worth as a backup: whether they
// are a whole listing (the header, entry lines numbered from 0, nothing after), and how
// many marks their whole lines hold. Invariant: `lines` counts the entry lines read
// before the first that is not one, and `present` <= `lines`.
struct ListingWorth {
    bool empty = true;
    bool complete = false;
    std::size_t lines = 0;
    std::size_t present = 0;
};

ListingWorth judge_listing(std::string_view bytes);

// True when a start may keep `newer` in place of the backup `older`: a listing that holds
// marks beats one that holds none, and a whole one a cut one; between equals the newer
// one wins. Nothing never replaces anything.
bool worth_keeping_over(const ListingWorth& newer, const ListingWorth& older);

}  // namespace tolvank
