// --status: the totals of the roll call now, and the desks on it.
#include "program/desk_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "console/host.hpp"
#include "core/earlier_listing.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/roll_call.hpp"
#include "program/table_loading.hpp"
#include "store/desk_locks.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"
#include "store/places.hpp"

namespace tolvank {

int print_status() {
    const Directory directory = look_at_current_directory();
    const Place place = place_of(kListingName, directory);
    if (place.kind == Place::missing) {
        return cannot_open(kListingName, kExitNoTable);
    }
    const std::optional<std::string> bytes =
        place.kind == Place::regular ? read_at_most(place.path, kMostListingJudged) : std::nullopt;
    const ListingWorth worth = bytes.has_value() ? judge_listing(*bytes) : ListingWorth{.empty = false};
    if (!worth.complete && !worth.empty) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        return kExitFault;
    }
    std::fputs(text::kTotalsStart, stdout);
    std::fprintf(stdout, text::kPresentTotal, static_cast<int>(worth.present));
    std::fprintf(stdout, text::kAbsentTotal, static_cast<int>(worth.lines - worth.present));
    std::fprintf(stdout, text::kDesksNow, std::max(desks_now(directory), 0));
    return std::fflush(stdout) == 0 ? kExitAnswered : kExitFault;
}

}  // namespace tolvank
