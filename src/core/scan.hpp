#pragma once

// The scanner's mode of the roll call: a card or barcode scanner types a whole ID and
// Enter faster than anyone reads a listing, so each line of keys is one ID, looked up
// whole (letter case aside) and marked present at once, with no search shown per key.
// This is its state and its lookup, fed a key at a time like the dialogue.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/roster.hpp"

namespace tolvank {

// Every ID of a roster by the hash of its folded bytes, for a lookup that costs the same
// whatever the table's size.
// Invariants: `places` is sorted, one per entry of the roster it was built for, each the
// hash of the entry's folded ID and the entry; `longest_id` is the longest ID's length.
struct ScanIndex {
    struct Place {
        std::uint64_t hash = 0;
        std::uint32_t entry = 0;
    };
    std::vector<Place> places;
    std::size_t longest_id = 0;
};

ScanIndex scan_index_of(const Roster& roster);

// The entries whose ID is `id` letter case aside; the one of the same bytes first, when
// there is one.
std::vector<std::size_t> entries_with_id(const ScanIndex& index, const Roster& roster, std::string_view id);

// The line typed so far. Invariants: `typed` never holds more than the longest ID and one
// byte (a longer line is no ID, and `too_long` says it was cut); once `ended`, no key is taken.
struct ScanLine {
    std::string typed;
    bool too_long = false;
    bool after_special = false;  // a special key's 0 came: its scan code is no byte of the line
    bool ended = false;
};

enum class Scanned : std::uint8_t {
    nothing,  // a key that changes nothing shown: an empty line's Enter, a special key
    typed,    // the line grew or shrank: a terminal shows it again
    found,    // a whole line named one entry, `entry`
    unknown,  // a whole line that is no entry's ID, in `line`
    several,  // a whole line that is the ID of several entries letter case aside, in `line`
    ended,    // `.` then space, or the keys' end: the roll call is over
};

struct ScanStep {
    Scanned what = Scanned::nothing;
    std::size_t entry = 0;
    std::string line;  // the line as typed, for unknown and several
    bool cut = false;  // the line was longer than any ID, and `line` holds its start alone
};

// Takes one key (0 to 255, or kEndOfKeys) and says what it led to. Enter (CR, or LF from a
// pipe) ends the line; Backspace and DEL take back its last byte; a line of kQuitKey then
// kQuitConfirmKey ends the roll call, which no ID can be, as none holds whitespace.
ScanStep feed_scan_key(ScanLine& line, const ScanIndex& index, const Roster& roster, int key);

// A whole line looked up: found, unknown or several (a cut line is unknown). Fed again an
// unknown step's line once the roster has grown, it finds the entries added since.
ScanStep look_up_line(const ScanIndex& index, const Roster& roster, std::string typed, bool cut);

}  // namespace tolvank
