// `tolvank --absent`: the listing of the directory read back, no longer than the
// listing of the table can be, and the entries it does not mark present printed.
#include "program/absent_command.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/absent_list.hpp"
#include "core/earlier_listing.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "store/listing_file.hpp"
#include "store/places.hpp"

namespace tolvank {

int absent_command(Roster& roster) {
    struct stat status {};
    if (stat(kListingName, &status) != 0) {
        std::fprintf(stderr, text::kCannotOpen, kListingName);
        return kExitNoListing;
    }
    // No further than the listing of this table can reach, and never waiting on a FIFO.
    const std::optional<std::string> listing = read_at_most(kListingName, listing_size(roster));
    if (!listing.has_value() || !take_marks_from_listing(roster, *listing)) {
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
