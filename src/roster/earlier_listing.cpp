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

}  // namespace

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
