/*
 * Works out from a table's raw bytes the entries it should yield, and from entries and marks the
 * listing text. The bytes are cut into lines, then each line into at most two fields. Both passes
 * use the same splitter, so they agree on what a line holds. No state is kept between calls.
 */
#include "table_model.hpp"

#include <algorithm>
#include <sstream>

namespace tolvank::testing {

namespace {

constexpr std::size_t kMostEntries = 32767;
constexpr std::size_t kLongestLine = std::size_t{4} << 20;

std::vector<std::string> dos_text_lines(std::string_view bytes) {
    // A UTF-8 byte order mark at the very start is an encoding mark, not text.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    std::string text(bytes.substr(0, bytes.find('\x1A')));
    // Every carriage return goes, even one in mid-line, so "A\rB" becomes "AB".
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('\0')));
    std::vector<std::string> fields;
    // The size test comes first, so words after the second are ignored: "1 A B" gives "1" and "A".
    for (std::string field; fields.size() < 2 && in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

std::optional<Entries> model_table(std::string_view bytes) {
    const std::vector<std::string> lines = dos_text_lines(bytes);
    std::size_t count = 0;
    for (const std::string& line : lines) {
        if (line.substr(0, line.find('\0')).size() > kLongestLine) {
            return std::nullopt;
        }
        const std::size_t fields = fields_of(line).size();
        if (fields == 1) {
            return std::nullopt;
        }
        count += fields == 2 ? 1 : 0;
    }
    if (count == 0 || count > kMostEntries) {
        return std::nullopt;
    }
    Entries entries;
    // `count` covers two-field lines anywhere, but only the first `count` lines are read, so blank
    // lines may only trail: "1 A", "", "2 B" counts 2, meets the blank at index 1 and gives
    // nothing.
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::string> fields = fields_of(lines[i]);
        if (fields.size() != 2) {
            return std::nullopt;
        }
        entries.emplace_back(fields[0], fields[1]);
    }
    return entries;
}

// `marks` must hold at least one character per entry, in the same order.
std::string model_listing(const Entries& entries, const std::string& marks) {
    std::string listing = "No.\tID\tName\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        listing += std::to_string(i) + "\t" + entries[i].first + "\t" + entries[i].second + "\t" + marks[i] + "\r\n";
    }
    return listing;
}

}  // namespace tolvank::testing
