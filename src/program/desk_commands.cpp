// --status: the totals of the roll call now, and the desks on it.
#include "program/desk_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/earlier_listing.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/place_checks.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/desk_locks.hpp"
#include "store/places.hpp"

namespace tolvank {

int print_status() {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_journal(directory, nullptr)) {
        return *refused;
    }
    // Counted a line at a time: the totals need no more of the listing in memory.
    ListingTally tally;
    const ListingRead read = read_listing(directory, kMostListingJudged,
                                          [&tally](std::string_view piece) { tally_listing_piece(tally, piece); });
    if (read == ListingRead::refused) {
        return cannot_open(kListingName, kExitFault);
    }
    const ListingWorth worth = read == ListingRead::read ? worth_of_tally(tally) : ListingWorth{.empty = false};
    if (read == ListingRead::missing || worth.empty) {
        // An empty listing is a start that went no further.
        std::fprintf(stderr, text::kNoRollCallHere, kListingName);
        return kExitNoListing;
    }
    if (!worth.complete) {
        std::fprintf(stderr, text::kNotAListing, kListingName);
        return kExitFault;
    }
    std::fputs(text::kTotalsStart, stdout);
    std::fprintf(stdout, text::kPresentTotal, static_cast<int>(worth.present));
    std::fprintf(stdout, text::kAbsentTotal, static_cast<int>(worth.lines - worth.present));
    std::fprintf(stdout, text::kDesksNow, std::max(desks_now(directory), 0));
    return finish_output(kExitAnswered);
}

}  // namespace tolvank
