#include "roster.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include <sys/stat.h>

#include "dos_text.hpp"

namespace tolvank {

namespace {

// What each byte is to the splitting of a line into fields, looked up rather than
// compared, since every byte of the table passes through here.
enum ByteKind : unsigned char { field_byte, space_byte, end_byte };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (const int space : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) {
        kinds[static_cast<std::size_t>(space)] = space_byte;
    }
    kinds[0] = end_byte;  // a zero byte ends the line's text
    return kinds;
}();

ByteKind kind_of(char c) {
    return kByteKinds[static_cast<unsigned char>(c)];
}

// The next whitespace-separated field of `line` from `at`; empty when there is none,
// or when a zero byte comes first, which also moves `at` to the end of the line.
std::string_view next_field(std::string_view line, std::size_t& at) {
    while (at < line.size() && kind_of(line[at]) == space_byte) {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && kind_of(line[at]) == field_byte) {
        ++at;
    }
    const std::string_view field = line.substr(start, at - start);
    if (at < line.size() && kind_of(line[at]) == end_byte) {
        at = line.size();
    }
    return field;
}

// Appends `field` and its zero byte to `text`, and where the text now ends to `starts`.
void keep_field(std::vector<char>& text, std::vector<std::uint32_t>& starts, std::string_view field) {
    // Offsets are 32 bits: IDs or names that come to 4 GiB do not fit, as if memory ran out.
    if (text.size() + field.size() + 1 > std::numeric_limits<std::uint32_t>::max()) {
        throw std::bad_alloc();
    }
    text.insert(text.end(), field.begin(), field.end());
    text.push_back('\0');
    starts.push_back(static_cast<std::uint32_t>(text.size()));
}

std::size_t entries_taken(const Roster& roster) {
    return roster.id_starts.size() - 1;
}

// Takes one line, without its line feed. Returns false when it makes the table abnormal.
bool take_line(Roster& roster, bool& blank_seen, std::string_view line) {
    std::size_t at = 0;
    const std::string_view id = next_field(line, at);
    const std::string_view name = next_field(line, at);
    if (id.empty()) {
        blank_seen = true;
        return true;
    }
    // Blank lines are allowed only after the last entry.
    if (name.empty() || blank_seen || entries_taken(roster) == kMaxEntries) {
        return false;
    }
    keep_field(roster.id_text, roster.id_starts, id);
    keep_field(roster.name_text, roster.name_starts, name);
    return true;
}

// Room for a regular file's fields and entries from the start, so that nothing is
// copied to grow (the pages reserved but not used are never touched); capped, since the
// file may be the wrong one altogether.
void reserve_for(Roster& roster, std::FILE* table) {
    constexpr off_t kMostReserved = off_t{16} << 20;
    constexpr std::size_t kShortestLine = 4;  // "a b" and its line feed
    struct stat status {};
    if (fstat(fileno(table), &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::size_t>(std::min(status.st_size, kMostReserved)) + 1;
        roster.id_text.reserve(size);
        roster.name_text.reserve(size);
        const std::size_t entries = std::min(size / kShortestLine, kMaxEntries) + 1;
        roster.id_starts.reserve(entries);
        roster.name_starts.reserve(entries);
    }
}

// Reads the whole table once, taking each line as soon as its line feed has arrived, so
// a table from a pipe works and a wrong file is rejected at its first bad line.
bool read_table(Roster& roster, std::FILE* table) {
    bool blank_seen = false;
    std::vector<char> bytes;  // read, from the start of a line not yet taken
    bool more = true;
    while (more) {
        const std::size_t scanned = bytes.size();
        more = append_dos_text(table, bytes);
        if (std::ferror(table) != 0) {
            return false;
        }
        std::size_t line_start = 0;
        for (std::size_t at = scanned; at < bytes.size();) {
            const void* line_feed = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
            if (line_feed == nullptr) {
                break;
            }
            const auto line_end = static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes.data());
            if (!take_line(roster, blank_seen, {bytes.data() + line_start, line_end - line_start})) {
                return false;
            }
            line_start = at = line_end + 1;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(line_start));
    }
    if (!bytes.empty() && !take_line(roster, blank_seen, {bytes.data(), bytes.size()})) {
        return false;  // a last line without a line feed
    }
    return entries_taken(roster) > 0;
}

}  // namespace

bool load_roster(Roster& roster, std::FILE* table) {
    try {
        reserve_for(roster, table);
        if (!read_table(roster, table)) {
            return false;
        }
        roster.marks.assign(entries_taken(roster), 0);
    } catch (const std::bad_alloc&) {
        std::fputs("Can not allocate memory.\n", stderr);
        return false;
    }
    std::fclose(table);
    return true;
}

std::int16_t count_present(const Roster& roster) {
    return static_cast<std::int16_t>(std::count(roster.marks.begin(), roster.marks.end(), 1));
}

std::int16_t count_absent(const Roster& roster) {
    return static_cast<std::int16_t>(std::count(roster.marks.begin(), roster.marks.end(), 0));
}

}  // namespace tolvank
