#pragma once

// The attendance listing's format: the bytes of tolvank.dat for a roster, and where each
// mark stands in them. Its reader is earlier_listing.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/roster.hpp"

namespace tolvank {

// The listing's first line. The listing is a DOS text file: its lines end in CR LF.
constexpr std::string_view kListingHeader = "No.\tID\tName\r\n";

// Where the listing's bytes go: `take` stores `size` bytes at `offset` from the listing's
// start, the pieces in order, and returns false when it could not.
struct ListingSink {
    bool (*take)(void* to, const char* bytes, std::size_t size, std::size_t offset) = nullptr;
    void* to = nullptr;
};

// Gives `sink` the whole listing of `roster`: a header, then one line per entry with its
// mark, in blocks of 64 KiB. False when the sink failed a piece (the rest are still given).
bool format_listing(const Roster& roster, const ListingSink& sink);

// Where entry `entry`'s mark digit stands in the listing, counted from its start. It follows
// from the entry's number and the fields' lengths, since every line's length is fixed once
// the roster is loaded.
std::size_t mark_offset(const Roster& roster, std::size_t entry);

// The number of bytes of the listing of `roster`, whatever its marks.
std::size_t listing_size(const Roster& roster);

// Where entry `entry`'s line starts in the listing, up to entry_count(roster): its end.
std::size_t line_offset(const Roster& roster, std::size_t entry);

// The listing's lines of the entries from `from` on, with their marks: what a walk-in's
// addition appends to the listing of the entries before.
std::string listing_lines_from(const Roster& roster, std::size_t from);

}  // namespace tolvank
