// The hints of a start about the roll call before and the one that goes on, each read from
// the journal only when it is to be given.
#include "program/start_hints.hpp"

#include <cstdio>
#include <string_view>

#include "console/standard_sinks.hpp"
#include "console/surroundings.hpp"
#include "core/earlier_listing.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "store/journal_file.hpp"

namespace tolvank {

namespace {

bool hints_given() {
    return this_display().hints;
}

// " TABLE" for a command line about the table `name`, or "" for the default table.
std::string table_words(const std::string& name) {
    if (name.empty() || name == kDefaultTable) {
        return "";
    }
    return " " + shown_in(message_sink(), table_argument(name.c_str()));
}

// The time and table of roll call `number` in the journal; nothing when it has none.
std::optional<RecordedRollCall> recorded(std::size_t number) {
    JournalInterest one;
    one.marks_of.push_back(number);
    std::optional<JournalRecord> record = read_journal(kJournalName, one);
    const RecordedRollCall* call = record ? roll_call_numbered(*record, number) : nullptr;
    if (call == nullptr) {
        return std::nullopt;
    }
    return std::move(*record->calls[number - 1]);
}

}  // namespace

SetAside look_at_set_aside(const Place& listing) {
    SetAside set_aside;
    if (listing.kind != Place::regular || !hints_given()) {
        return set_aside;
    }
    // Counted a line at a time, as --status counts it.
    ListingTally tally;
    const ListingRead read = read_listing(look_at_current_directory(), kMostListingJudged,
                                          [&tally](std::string_view piece) { tally_listing_piece(tally, piece); });
    const ListingWorth worth = read == ListingRead::read ? worth_of_tally(tally) : ListingWorth{};
    if (!worth.complete || worth.present == 0) {
        return set_aside;
    }
    set_aside.wanted = true;
    set_aside.present = worth.present;
    // The listing in place is the latest start's roll call when it has that one's entries.
    const std::optional<JournalRecord> record = read_journal(kJournalName);
    if (!record.has_value() || record->latest_start.written == 0 || record->latest_start.entries != worth.lines) {
        return set_aside;
    }
    const std::optional<RecordedRollCall> call = read_roll_call_named(kJournalName, record->latest_start.identity);
    if (call.has_value() && call->present == worth.present) {
        set_aside.number = call->number;
        set_aside.table = call->table;
    }
    return set_aside;
}

void tell_set_aside(const SetAside& set_aside) {
    if (!set_aside.wanted) {
        return;
    }
    if (set_aside.number == 0) {
        std::fprintf(stderr, text::kSetAsideUnknownHint, set_aside.present, kBackupName, kBackupName, kListingName);
        return;
    }
    std::fprintf(stderr, text::kSetAsideHint, set_aside.number, set_aside.present, set_aside.number,
                 table_words(set_aside.table).c_str());
}

void tell_resumed(std::size_t number, std::size_t present) {
    if (!hints_given()) {
        return;
    }
    const std::optional<RecordedRollCall> call = recorded(number);
    if (call.has_value()) {
        std::fprintf(stderr, text::kResumedHint, number, shown_in(message_sink(), call->started).c_str(), present);
    }
}

void tell_restored(const RecordedRollCall& from, std::size_t number, std::size_t present, const char* table_name) {
    if (!hints_given()) {
        return;
    }
    std::fprintf(stderr, text::kRestoredHint, from.number, shown_in(message_sink(), from.started).c_str(), number,
                 present, table_words(table_name).c_str());
}

}  // namespace tolvank
