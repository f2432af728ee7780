// --join and --status.
#include "program/desk_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/host.hpp"
#include "core/earlier_listing.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/read_places.hpp"
#include "program/roll_call.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/desk_locks.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"
#include "store/places.hpp"

namespace tolvank {

namespace {

// Why a desk cannot join, said; the exit status.
int cannot_join(Join why) {
    switch (why) {
        case Join::nothing_runs: std::fprintf(stderr, text::kNothingToJoin, kListingName); break;
        case Join::no_locks: std::fprintf(stderr, text::kNoLocksToShare, kJournalName); break;
        case Join::failed:
        case Join::joined: std::fprintf(stderr, text::kCannotOpen, kJournalName); break;
    }
    return kExitFault;
}

// The running roll call's listing opened for this desk, once it is the listing of
// `roster`, whose marks it then holds; -1 when it is not.
int open_shared_listing(const Place& place, Roster& roster) {
    const int fd = place.kind == Place::regular ? open(place.path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (fd >= 0) {
        // Read no further than the listing of this table can reach.
        std::string bytes(listing_size(roster) + 1, '\0');
        const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (take_marks_from_listing(roster, bytes)) {
            return fd;
        }
        close(fd);
    }
    std::fprintf(stderr, text::kListingMismatch, kListingName);
    return -1;
}

}  // namespace

int join_roll_call(const char* table_name) {
    set_up_standard_output();
    const Directory directory = look_at_current_directory();
    const Place place = place_of(kListingName, directory);
    if (place.kind == Place::refused || same_file(kListingName, table_name)) {
        return cannot_open(kListingName, kExitFault);
    }
    if (directory.shared && place_of(kJournalName, directory).kind == Place::refused) {
        return cannot_open(kJournalName, kExitFault);
    }
    DeskLock desks;
    const Join joined = locks_trusted_here() ? lock_for_join(desks, directory) : Join::no_locks;
    if (joined != Join::joined) {
        return cannot_join(joined);
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, table_name, &fingerprint)) {
        return *failed;
    }
    Listing listing;
    listing.fd = open_shared_listing(place, roster);
    if (listing.fd < 0) {
        return kExitFault;
    }
    listing.written_by_another = true;
    listing.growing_fd = desks.fd;
    Journal journal = open_journal();
    if (!start_journal(journal, JournalEvent::joined, table_name, roster, fingerprint)) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
    }
    Console keys = open_console(0, stdout);
    catch_signals();
    return roll_call(roster, listing, keys, stdout, desks, journal);
}

int print_status() {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_journal(directory)) {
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
