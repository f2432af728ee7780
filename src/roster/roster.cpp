#include "roster/roster.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "roster/dos_text.hpp"

namespace tolvank {

namespace {

bool is_field_space(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

// The next whitespace-separated field of `line` from `at`; empty when there is none.
std::string_view next_field(std::string_view line, std::size_t& at) {
    while (at < line.size() && is_field_space(line[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && !is_field_space(line[at])) {
        ++at;
    }
    return line.substr(start, at - start);
}

// A table being read. Its `text` holds first the ID and the name of every entry taken
// so far, each followed by a zero byte, then the bytes read but not yet split into lines.
struct TableReading {
    std::vector<char> text;
    std::size_t kept = 0;  // bytes of `text` that hold entries' fields
    std::size_t entries = 0;
    bool blank_seen = false;
};

void keep_field(TableReading& reading, std::string_view field) {
    char* const to = reading.text.data() + reading.kept;
    std::memmove(to, field.data(), field.size());
    to[field.size()] = '\0';
    reading.kept += field.size() + 1;
}

// Takes the line text[begin, end), which is followed by its line feed. The fields move
// down to the end of the kept text: they never need more room than the line and its
// line feed, so they never overwrite a line not yet taken. Returns false when the line
// makes the table abnormal.
bool take_line(TableReading& reading, std::size_t begin, std::size_t end) {
    std::string_view line(reading.text.data() + begin, end - begin);
    line = line.substr(0, line.find('\0'));
    std::size_t at = 0;
    const std::string_view id = next_field(line, at);
    const std::string_view name = next_field(line, at);
    if (id.empty()) {
        reading.blank_seen = true;
        return true;
    }
    // Blank lines are allowed only after the last entry.
    if (name.empty() || reading.blank_seen || reading.entries == kMaxEntries) {
        return false;
    }
    ++reading.entries;
    keep_field(reading, id);
    keep_field(reading, name);
    return true;
}

// Room for a regular file's fields from the start, so the text is never copied to grow;
// capped, since the file may be the wrong one altogether.
void reserve_for(std::vector<char>& text, std::FILE* table) {
    constexpr off_t kMostReserved = off_t{16} << 20;
    struct stat status {};
    if (fstat(fileno(table), &status) == 0 && S_ISREG(status.st_mode)) {
        text.reserve(static_cast<std::size_t>(std::min(status.st_size, kMostReserved)) + kDosTextPiece + 1);
    }
}

// Reads the whole table once, taking each line as soon as its line feed has arrived, so
// a table from a pipe works and a wrong file is rejected at its first bad line.
bool read_table(TableReading& reading, std::FILE* table) {
    std::vector<char>& text = reading.text;
    reserve_for(text, table);
    std::size_t line_start = 0;
    std::size_t scanned = 0;
    bool more = true;
    while (more) {
        more = append_dos_text(table, text);
        if (std::ferror(table) != 0) {
            return false;
        }
        while (scanned < text.size()) {
            const void* found = std::memchr(text.data() + scanned, '\n', text.size() - scanned);
            if (found == nullptr) {
                break;
            }
            const auto line_end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
            if (!take_line(reading, line_start, line_end)) {
                return false;
            }
            line_start = scanned = line_end + 1;
        }
        // Move the unfinished line down, next to the kept fields, to keep `text` small.
        const std::size_t unfinished = text.size() - line_start;
        std::memmove(text.data() + reading.kept, text.data() + line_start, unfinished);
        text.resize(reading.kept + unfinished);
        line_start = reading.kept;
        scanned = text.size();
    }
    if (text.size() > line_start) {  // a last line without a line feed
        text.push_back('\n');
        if (!take_line(reading, line_start, text.size() - 1)) {
            return false;
        }
    }
    text.resize(reading.kept);
    return reading.entries > 0;
}

// The kept text is the ID and the name of each entry in turn, each ending in a zero byte.
void fill_roster(Roster& roster, TableReading& reading) {
    const std::size_t count = reading.entries;
    roster.ids.reserve(count);
    roster.names.reserve(count);
    const char* field = reading.text.data();
    for (std::size_t i = 0; i < count; ++i) {
        roster.ids.emplace_back(field);
        field += roster.ids.back().size() + 1;
        roster.names.emplace_back(field);
        field += roster.names.back().size() + 1;
    }
    roster.marks.assign(count, 0);
    roster.count = static_cast<std::int16_t>(count);
    roster.text = std::move(reading.text);  // the vector's bytes stay where the views point
}

}  // namespace

bool load_roster(Roster& roster, std::FILE* table) {
    try {
        TableReading reading;
        if (!read_table(reading, table)) {
            return false;
        }
        fill_roster(roster, reading);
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
