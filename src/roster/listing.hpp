#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "roster.hpp"

namespace tolvank {

// Writes the attendance listing: a header, then one line per entry with its mark. When
// `mark_at` is given, it receives where each entry's mark digit stands in the stream,
// counted from the stream's position at the call. Returns false when the stream reports
// an error.
bool write_listing(const Roster& roster, std::FILE* listing, std::vector<off_t>* mark_at = nullptr);

// The listing file, kept current through the roll call so that a kill or a power cut
// loses no mark: written whole once the roster is loaded, then each mark rewritten in
// place, one byte, as it is set. Every line keeps its length, since a mark is one digit.
struct Listing {
    std::FILE* file = nullptr;
    std::vector<off_t> mark_at;  // where each entry's mark digit stands; empty when unknown
    bool failed = false;         // some write or flush went wrong
};

// Writes the whole listing, every mark 0, and flushes it to the disk.
void start_listing(Listing& listing, const Roster& roster);

// Rewrites entry `entry`'s mark in the file and flushes it to the disk.
void record_mark(Listing& listing, std::size_t entry, std::uint8_t mark);

// Closes the listing, after writing it whole once more if some write failed; false when
// any write since start_listing() failed, or the closing did. A listing without a file
// (the default one) writes nothing, here as in the functions above.
bool finish_listing(Listing& listing, const Roster& roster);

}  // namespace tolvank
