#pragma once

// The marks of an earlier roll call, taken from its listing.

#include <string>
#include <string_view>

#include "core/roster.hpp"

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
// many marks of people present their lines hold. Invariants: `lines` counts the entry
// lines read before the first that is not one; in a whole listing `present` <= `lines`
// counts its marks, in anything else `present` is at least 1 when a line anywhere in it
// ends marked present.
struct ListingWorth {
    bool empty = true;
    bool complete = false;
    std::size_t lines = 0;
    std::size_t present = 0;
};

ListingWorth judge_listing(std::string_view bytes);

// A listing judged piece by piece as it is read, holding no more than its last line:
// what a start needs to know of the listing and the backup it may replace, on the largest
// roll call, without reading either whole into memory.
// Invariants: `partial` holds the bytes after the last line feed, `last_line` the line
// before them; `head` the first bytes, up to the header's length.
struct ListingScan {
    std::string head;
    std::size_t line_feeds = 0;
    bool present = false;  // a line marked present has been seen
    std::string last_line;
    std::string partial;
    char end[3] = {};  // the last three bytes, for a mark that spans two pieces
};

void scan_listing_piece(ListingScan& scan, std::string_view piece);

// What judge_listing() would say of the whole, but for `lines` (left 0) and a whole
// listing told by its header, its count of lines and its last line alone: enough to tell
// a whole listing from a piece of one or a foreign file.
ListingWorth worth_of_scan(const ListingScan& scan);

// A listing of any table judged line by line as it is read, for --status: what
// judge_listing() says of a whole listing, holding no more than one line of it, so that
// the largest listing costs no more memory than its longest line.
// Invariants: `line` holds the bytes after the last line feed read; once `broken` (a line
// that is not the header or the next entry's, or longer than any listing's), nothing more
// is counted or held, and `worth` counts the lines before it.
struct ListingTally {
    ListingWorth worth;
    bool header_read = false;
    bool broken = false;
    std::string line;
};

void tally_listing_piece(ListingTally& tally, std::string_view piece);

// What the tally says: `complete`, `lines` and `present` as judge_listing() gives them of a
// whole listing; of anything else, only that it is not one, and whether it was empty.
ListingWorth worth_of_tally(const ListingTally& tally);

// True when a start may keep `newer` in place of the backup `older`: a listing that holds
// marks beats one that holds none, and a whole one a cut one; between equals the newer
// one wins. Nothing never replaces anything.
bool worth_keeping_over(const ListingWorth& newer, const ListingWorth& older);

}  // namespace tolvank
