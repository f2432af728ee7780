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
// The texts are packed, for a small roster at 32767 entries: entry i's name starts at
// names[i] in name_text and its ID at ids[i] in id_text, each followed by a zero byte;
// a last offset in each marks the end of the texts. Read them with name_of and id_of.
struct Roster {
    std::vector<std::uint32_t> names;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> marks;  // 1 present, 0 absent; nothing else is stored
    std::int16_t count = 0;
    std::vector<char> name_text;
    std::vector<char> id_text;
    // id_text with the letters a to z folded to A to Z, once, for the search.
    std::vector<char> folded_ids;
};

// The case folding of the search: the letters a to z become A to Z, byte by byte, so the
// second byte of a double-byte character folds too when it lies in that range.
inline char fold_case(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string_view name_of(const Roster& roster, std::size_t entry) {
    return {roster.name_text.data() + roster.names[entry], roster.names[entry + 1] - roster.names[entry] - 1};
}

inline std::string_view id_of(const Roster& roster, std::size_t entry) {
    return {roster.id_text.data() + roster.ids[entry], roster.ids[entry + 1] - roster.ids[entry] - 1};
}

// Fills the roster from a table file: one entry per line, an ID and a name. On success
// the table is closed. On failure (an abnormal table) it is left open, and only a failed
// allocation is reported, on standard error.
bool load_roster(Roster& roster, std::FILE* table);

std::int16_t count_present(const Roster& roster);
std::int16_t count_absent(const Roster& roster);

}  // namespace tolvank
