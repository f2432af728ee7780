#pragma once

// The roster: everyone of one roll call, their IDs, names and marks, as loaded from a table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "core/rules.hpp"
#include "core/table_source.hpp"

namespace tolvank {

// Bytes that the roster's text has readable after its last entry, so that fixed-size
// copies and 16-byte loads may read a little past any field.
constexpr std::size_t kTextSlack = 64;

struct FreeText {
    void operator()(char* text) const {
        std::free(text);
    }
};

// Everyone who can be marked in one roll call, in the order of the table file, and
// their marks. An entry's index is its identity: the search returns it and the listing
// numbers it.
//
// `text` is the table itself, read straight into it and kept: each entry's ID and name
// end with a zero byte where the whitespace or the line end after them stood, and the
// entries lie end to end (a line that does not have that shape is moved down to it).
// Invariants:
// - `marks` has one byte per entry, 0 (absent) or 1 (present); its size is the entry
//   count (entry_count()).
// - `id_starts` holds one offset more than there are entries, `name_starts` one per
//   entry. Entry i is its ID from id_starts[i], a zero byte at name_starts[i] - 1, its
//   name from name_starts[i], a zero byte at id_starts[i + 1] - `name_gap`, and
//   `name_gap` - 1 bytes more (the line feed of a table with CR LF line ends, left in
//   place); entry i + 1 follows at once. So the fields' lengths, and the sum of all the
//   lengths before an entry, follow from the offsets.
// - No field holds a zero byte: a field is also a C string, which the dialogue prints
//   with %s. Fields are never empty and hold no whitespace.
// - `text` holds id_starts.back() bytes and kTextSlack more, readable; a roster of no
//   entries (none loaded yet, or a failed load) may have no text.
struct Roster {
    std::unique_ptr<char, FreeText> text;
    std::vector<std::uint32_t> id_starts{0};
    std::vector<std::uint32_t> name_starts;
    std::uint32_t name_gap = 1;  // 1, or 2 when the line feed of a CR LF table stays
    std::vector<std::uint8_t> marks;
};

inline std::size_t entry_count(const Roster& roster) {
    return roster.marks.size();
}

inline std::string_view id_of(const Roster& roster, std::size_t entry) {
    const std::uint32_t start = roster.id_starts[entry];
    return {roster.text.get() + start, roster.name_starts[entry] - start - 1};
}

inline std::string_view name_of(const Roster& roster, std::size_t entry) {
    const std::uint32_t start = roster.name_starts[entry];
    return {roster.text.get() + start, roster.id_starts[entry + 1] - roster.name_gap - start};
}

// The bytes of every ID and name before entry `entry` (up to entry_count()), added up:
// with the entry's number, it tells where the entry's line of the listing starts.
inline std::size_t field_bytes_before(const Roster& roster, std::size_t entry) {
    return roster.id_starts[entry] - roster.id_starts[0] - entry * (1 + roster.name_gap);
}

// How a load ended: the roster filled, or why not.
enum class Loading {
    loaded,
    abnormal,       // the table breaks its rules, or could not be read to its end
    out_of_memory,  // the table's bytes or entries found no room
};

// Fills an empty roster from the bytes of a table, read from `table` to the end: one
// entry per line, an ID and a name. Loaded, every mark is 0; else the roster is empty
// again. Nothing is printed: the caller says why.
Loading load_roster(Roster& roster, const TableSource& table);

// True when `roster` keeps every invariant written above. It reads every byte of every
// field: for assertions and tests.
bool holds_its_invariants(const Roster& roster);

std::int16_t count_present(const Roster& roster);
std::int16_t count_absent(const Roster& roster);

}  // namespace tolvank
