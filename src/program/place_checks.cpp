// The listing and the journal reached by the commands that only read them.
#include "program/place_checks.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/earlier_listing.hpp"
#include "core/listing_format.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/table_loading.hpp"

namespace tolvank {

std::optional<int> refuse_journal(const Directory& directory, const char* table_name) {
    const Place journal = place_of(kJournalName, directory);
    // A refused place counts only in a shared directory; the other tests hold everywhere. The
    // table is compared only when one is named, so --history, which passes nullptr, skips that
    // test.
    if ((directory.shared && journal.kind == Place::refused) || journal.kind == Place::device ||
        (table_name != nullptr && same_file(kJournalName, table_name)) || same_file(kJournalName, kListingName) ||
        same_file(kJournalName, kBackupName)) {
        return cannot_open(kJournalName, kExitFault);
    }
    return std::nullopt;
}

std::optional<int> take_listing_marks(Roster& roster, const Directory& directory) {
    std::string bytes;
    // The listing arrives in pieces and is gathered whole before any mark is taken; the size
    // worked out from the roster bounds the reading.
    switch (read_listing(directory, listing_size(roster), [&bytes](std::string_view piece) { bytes.append(piece); })) {
        case ListingRead::missing: return cannot_open(kListingName, kExitNoListing);
        case ListingRead::refused: return cannot_open(kListingName, kExitFault);
        case ListingRead::read:
            // Bytes that were read but do not fit this roster leave the switch and end in the same
            // mismatch message and status as an unusable listing. Only a missing listing gets
            // kExitNoListing, so a caller can tell it apart.
            if (take_marks_from_listing(roster, bytes)) {
                return std::nullopt;
            }
            break;
        case ListingRead::unusable: break;
    }
    std::fprintf(stderr, text::kListingMismatch, kListingName);
    return kExitFault;
}

}  // namespace tolvank
