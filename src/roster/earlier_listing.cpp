// The listing of an earlier roll call read back, for a resume: the one parser of a file
// that users may edit, so it takes only exactly what write_listing() writes.
#include "earlier_listing.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "listing.hpp"

namespace tolvank {

namespace {

// Moves past `expected` at the start of `rest`; false when it is not there.
bool skip(std::string_view& rest, std::string_view expected) {
    if (!rest.starts_with(expected)) {
        return false;
    }
    rest.remove_prefix(expected.size());
    return true;
}

// Reads entry `entry`'s line from the start of `rest`, its mark into `mark`.
bool read_entry_line(std::string_view& rest, const Roster& roster, std::size_t entry, std::uint8_t& mark) {
    std::array<char, 24> number{};
    const char* number_end = std::to_chars(number.data(), number.data() + number.size(), entry).ptr;
    if (!skip(rest, {number.data(), static_cast<std::size_t>(number_end - number.data())}) || !skip(rest, "\t") ||
        !skip(rest, id_of(roster, entry)) || !skip(rest, "\t") || !skip(rest, name_of(roster, entry)) ||
        !skip(rest, "\t") || rest.empty() || (rest.front() != '0' && rest.front() != '1')) {
        return false;
    }
    mark = rest.front() == '1' ? 1 : 0;
    rest.remove_prefix(1);
    return skip(rest, "\r\n");
}

bool ends_a_field(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0 || byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// A field of an entry line and the tab after it: bytes that a table's field may hold.
bool skip_field(std::string_view& rest) {
    std::size_t at = 0;
    while (at < rest.size() && !ends_a_field(rest[at])) {
        ++at;
    }
    if (at == 0 || at == rest.size() || rest[at] != '\t') {
        return false;
    }
    rest.remove_prefix(at + 1);
    return true;
}

// Reads the line of entry `entry` of any table; its mark into `mark`.
bool read_any_entry_line(std::string_view& rest, std::size_t entry, bool& present) {
    std::array<char, 24> number{};
    const char* number_end = std::to_chars(number.data(), number.data() + number.size(), entry).ptr;
    std::string_view line = rest;
    if (!skip(line, {number.data(), static_cast<std::size_t>(number_end - number.data())}) || !skip(line, "\t") ||
        !skip_field(line) || !skip_field(line) || line.empty() || (line.front() != '0' && line.front() != '1')) {
        return false;
    }
    present = line.front() == '1';
    line.remove_prefix(1);
    if (!skip(line, "\r\n")) {
        return false;
    }
    rest = line;
    return true;
}

int rank_of(const ListingWorth& worth) {
    return worth.empty ? -1 : (worth.present > 0 ? 2 : 0) + (worth.complete ? 1 : 0);
}

}  // namespace

ListingWorth judge_listing(std::string_view bytes) {
    ListingWorth worth;
    worth.empty = bytes.empty();
    std::string_view rest = bytes;
    if (!skip(rest, kListingHeader)) {
        return worth;
    }
    bool present = false;
    while (read_any_entry_line(rest, worth.lines, present)) {
        ++worth.lines;
        worth.present += present ? 1 : 0;
    }
    worth.complete = rest.empty() && worth.lines > 0;
    return worth;
}

bool worth_keeping_over(const ListingWorth& newer, const ListingWorth& older) {
    return !newer.empty && rank_of(newer) >= rank_of(older);
}

bool take_marks_from_listing(Roster& roster, std::string_view listing) {
    std::vector<std::uint8_t> marks(entry_count(roster));
    std::string_view rest = listing;
    if (!skip(rest, kListingHeader)) {
        return false;
    }
    for (std::size_t entry = 0; entry < marks.size(); ++entry) {
        if (!read_entry_line(rest, roster, entry, marks[entry])) {
            return false;
        }
    }
    if (!rest.empty()) {
        return false;
    }
    roster.marks = std::move(marks);
    return true;
}

}  // namespace tolvank
