// `tolvank --absent`: the listing of the directory read back, no longer than the
// listing of the table can be, and the entries it does not mark present printed.
#include "rollcall/absent_command.hpp"

#include <cstdio>
#include <string>

#include "roster/absent_list.hpp"
#include "roster/earlier_listing.hpp"
#include "roster/rules.hpp"
#include "roster/texts.hpp"

namespace tolvank {

int absent_command(Roster& roster) {
    std::FILE* file = std::fopen(kListingName, "rb");
    // One byte more than the listing of this table can hold tells a longer file.
    const std::size_t longest = listing_size(roster);
    std::string listing(longest + 1, '\0');
    const std::size_t got = file == nullptr ? 0 : std::fread(listing.data(), 1, listing.size(), file);
    const bool read = file != nullptr && std::ferror(file) == 0;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!read) {
        std::fprintf(stderr, text::kCannotOpen, kListingName);
        return kExitNoListing;
    }
    listing.resize(got);
    if (got > longest || !take_marks_from_listing(roster, listing)) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        return kExitFault;
    }
    const std::string table = absent_table(roster);
    std::fwrite(table.data(), 1, table.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, text::kCannotWrite, text::kStandardOutput);
        return kExitFault;
    }
    std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    return kExitAnswered;
}

}  // namespace tolvank
