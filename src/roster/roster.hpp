#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tolvank {

// The entry count is a 16-bit number in the listing's world.
constexpr std::size_t kMaxEntries = 32767;

// Everyone who can be marked in one roll call, in the order of the table file.
// An entry's index is its identity: the search returns it and the listing numbers it.
struct Roster {
    std::vector<std::string_view> names;
    std::vector<std::string_view> ids;
    std::vector<std::uint8_t> marks;  // 1 present, 0 absent; nothing else is stored
    std::int16_t count = 0;
    // The bytes that names and ids view, each followed by a zero byte so that every
    // view is also a C string. Moving a Roster keeps the views valid; copying does not.
    std::vector<char> text;
};

// Fills the roster from a table file: one entry per line, an ID and a name. On success
// the table is closed. On failure (an abnormal table) it is left open, and only a failed
// allocation is reported, on standard error.
bool load_roster(Roster& roster, std::FILE* table);

std::int16_t count_present(const Roster& roster);
std::int16_t count_absent(const Roster& roster);

}  // namespace tolvank
