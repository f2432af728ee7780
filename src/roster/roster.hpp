#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tolvank {

// The entry count is a 16-bit number in the listing's world.
constexpr std::size_t kMaxEntries = 32767;

// Everyone who can be marked in one roll call, in the order of the table file, and
// their marks. An entry's index is its identity: the search returns it and the listing
// numbers it.
//
// The texts are packed, for a small roster at 32767 entries. Invariants:
// - `marks` has one byte per entry, 0 (absent) or 1 (present); its size is the entry
//   count (entry_count()).
// - `id_starts` and `name_starts` hold one offset more than there are entries: entry
//   i's ID runs in `id_text` from id_starts[i] to id_starts[i + 1] - 1, and the last
//   offset is the size of `id_text`; the same for the names. This holds while loading
//   too, so the end of the last field is always known.
// - Every field is followed by a zero byte, and no field holds one: a field is also a C
//   string, which the dialogue prints with %s, and the IDs laid end to end are zero
//   bytes apart, which lets a single find pass over all of them (see SearchIndex).
// - Fields are never empty and hold no whitespace.
struct Roster {
    std::vector<char> id_text;
    std::vector<char> name_text;
    std::vector<std::uint32_t> id_starts{0};
    std::vector<std::uint32_t> name_starts{0};
    std::vector<std::uint8_t> marks;
};

inline std::size_t entry_count(const Roster& roster) {
    return roster.marks.size();
}

inline std::string_view id_of(const Roster& roster, std::size_t entry) {
    const std::uint32_t start = roster.id_starts[entry];
    return {roster.id_text.data() + start, roster.id_starts[entry + 1] - start - 1};
}

inline std::string_view name_of(const Roster& roster, std::size_t entry) {
    const std::uint32_t start = roster.name_starts[entry];
    return {roster.name_text.data() + start, roster.name_starts[entry + 1] - start - 1};
}

// The bytes of every ID and name before entry `entry` (up to entry_count()), added up:
// with the entry's number, it tells where the entry's line of the listing starts.
inline std::size_t field_bytes_before(const Roster& roster, std::size_t entry) {
    return roster.id_starts[entry] + roster.name_starts[entry] - 2 * entry;
}

// Fills an empty roster from a table file: one entry per line, an ID and a name. On
// success the table is closed and every mark is 0. On failure (an abnormal table) it is
// left open, and only a failed allocation is reported, on standard error.
bool load_roster(Roster& roster, std::FILE* table);

std::int16_t count_present(const Roster& roster);
std::int16_t count_absent(const Roster& roster);

}  // namespace tolvank
