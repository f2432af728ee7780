// --merge JOURNAL [table]: another directory's roll call of the table folded into this one's,
// read top to bottom: the other journal looked at, the locks taken, the lines taken in, the
// marks that hold kept, the listing following them, the conflicts and totals said.
#include "program/merge_command.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/host.hpp"
#include "console/standard_sinks.hpp"
#include "core/journal_format.hpp"
#include "core/journal_merge.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/place_checks.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/desk_locks.hpp"
#include "store/journal_file.hpp"
#include "store/journal_merging.hpp"
#include "store/listing_file.hpp"
#include "store/places.hpp"

namespace tolvank {

namespace {

// How long the merge waits for a start or a desk's mark here, and when it says so.
constexpr auto kMergeWait = std::chrono::seconds(10);
constexpr auto kQuietWait = std::chrono::seconds(1);
// The merged lines go to the journal in pieces of about this size, so that the memory
// they take does not grow with the other journal.
constexpr std::size_t kLinesAtOnce = std::size_t{1} << 20;

// The other journal's latest start alone: the roll call its listing holds, on the table
// its walk-ins grew, and the roll calls it was restored from.
struct OtherRollCall {
    bool found = false;
    std::string identity;
    std::string origin;  // what its marks are merged under
    std::uint64_t fingerprint = 0;
    // The origin of each roll call by its first start, for those written before identities.
    std::map<std::string, std::string> first_starts;
    // Each roll call's number, as --history gives it, and by number its identity and the
    // number of the roll call it restores (0: none).
    std::map<std::string, std::size_t> numbers;
    std::vector<std::pair<std::string, std::size_t>> numbered;
};

void note_latest_start(void* context, const JournalLine& line) {
    auto& latest = *static_cast<OtherRollCall*>(context);
    if (line.event == JournalEvent::added && line.identity == latest.identity) {
        latest.fingerprint = line.fingerprint;  // the table a walk-in grew: the one its marks are of
        return;
    }
    if (!latest.numbers.contains(line.identity) && begins_a_roll_call(line)) {
        latest.numbered.emplace_back(line.identity, line.event == JournalEvent::restored ? line.from : 0);
        latest.numbers.emplace(line.identity, latest.numbered.size());
    }
    if (line.event == JournalEvent::started || line.event == JournalEvent::resumed ||
        line.event == JournalEvent::restored) {
        std::string origin = origin_name(line.identity, line.time, line.desk);
        if (line.identity.starts_with('#')) {
            origin = latest.first_starts.emplace(line.identity, origin).first->second;
        }
        latest.found = true;
        latest.identity = line.identity;
        latest.origin = std::move(origin);
        latest.fingerprint = line.fingerprint;
    }
}

// The taking of `other`: its roll call and the ones it was restored from, nearest first.
Taking taking_of(const OtherRollCall& other) {
    Taking taking{other.identity, other.origin};
    const auto known = other.numbers.find(other.identity);
    std::size_t number = known != other.numbers.end() ? known->second : 0;
    while (number != 0) {
        const std::size_t from = other.numbered[number - 1].second;
        number = from != 0 && from < number ? from : 0;
        if (number != 0) {
            const std::string& identity = other.numbered[number - 1].first;
            const auto first = other.first_starts.find(identity);
            taking.restored.push_back(identity);
            taking.restored_origins.push_back(first != other.first_starts.end() ? first->second : identity);
            taking.restored_places.push_back(0);
        }
    }
    return taking;
}

// Tries `step` until it succeeds, for ten seconds at most, saying after a second that the
// merge waits; false when the time runs out or an end signal comes first.
template <typename Step>
bool within_the_wait(Step step) {
    const auto since = std::chrono::steady_clock::now();
    bool told = false;
    while (!step()) {
        const auto waited = std::chrono::steady_clock::now() - since;
        if (waited >= kMergeWait || act_on_signals() == AfterSignals::end) {
            return false;
        }
        if (!told && waited >= kQuietWait) {
            std::fputs(text::kMergeWaits, stderr);
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What the merge holds while it writes: the locks, this desk's journal, the listing.
struct MergeFiles {
    DeskLock desks;
    Journal journal;
    Listing listing;
    std::vector<std::string> restored;  // the roll calls the one here was restored from, nearest first
};

// A directory without a listing: a new roll call of the table, everyone absent, started
// by the merge alone, as `tolvank table` would start it. The exit status when it cannot be.
std::optional<int> start_here(MergeFiles& files, const Roster& roster, const char* table_name,
                              std::uint64_t fingerprint, const Place& place, const char* journal_name) {
    const Directory directory = look_at_current_directory();
    const bool locked = within_the_wait([&] {
        const Lock lock = lock_for_start(files.desks, directory);
        return lock == Lock::held || lock == Lock::unavailable;
    });
    if (!locked) {
        return fail_with(text::kMergeGivenUp, journal_name, kExitFault);
    }
    files.journal = open_journal();
    if (!start_journal(files.journal, JournalEvent::started, table_name, roster, fingerprint)) {
        forget_new_journal(files.desks);
        return fail_with(text::kCannotWrite, kJournalName, kExitFault);
    }
    files.listing = listing_at(place.path, false);
    if (!start_listing(files.listing, roster)) {
        return fail_with(text::kCannotWrite, kListingName, kExitFault);
    }
    return std::nullopt;
}

// A directory whose listing holds a roll call: shared with its desks, the marks held, the
// listing opened and its roll call found in the journal. The exit status when it cannot be.
std::optional<int> join_here(MergeFiles& files, Roster& roster, std::uint64_t fingerprint, const Place& place,
                             const char* journal_name) {
    const Directory directory = look_at_current_directory();
    const bool locked = within_the_wait([&] {
        const Lock lock = share_for_merge(files.desks, directory);
        return lock == Lock::held || lock == Lock::unavailable || lock == Lock::failed;
    });
    if (!locked || !within_the_wait([&] { return try_hold_marks(files.desks); })) {
        return fail_with(text::kMergeGivenUp, journal_name, kExitFault);
    }
    const int fd = open_shared_listing(place.path, roster);
    if (fd < 0) {
        return fail_with(text::kListingMismatch, kListingName, kExitFault);
    }
    files.listing = shared_listing(fd, place.path);
    files.listing.roster = &roster;
    JournalInterest on_table;
    on_table.marks_on_table = fingerprint;
    const std::optional<JournalRecord> record = read_journal(kJournalName, on_table);
    const RecordedRollCall* call = record ? roll_call_of(*record, fingerprint, roster.marks) : nullptr;
    if (call == nullptr && record) {
        // A listing behind the roll call that runs or ran last (a desk killed between its
        // journal line and the listing's byte) is that roll call's; the merge brings it up.
        const RecordedRollCall* latest = roll_call_named(*record, record->latest_start.identity);
        call = latest != nullptr && latest->fingerprint == fingerprint && lags_behind(*latest, roster.marks) ? latest
                                                                                                             : nullptr;
    }
    if (call == nullptr) {
        return fail_with(text::kNoRecordHere, kListingName, kExitFault);
    }
    files.journal = open_journal();
    files.journal.roll_call = call->written;
    files.journal.identity = call->identity;
    for (const RecordedRollCall* link = call; link->from != 0 && link->from < link->number;) {
        link = roll_call_numbered(*record, link->from);
        if (link == nullptr) {
            break;
        }
        files.restored.push_back(link->identity);
    }
    return std::nullopt;
}

// The other journal's lines taken in, appended a piece at a time; false when a write failed.
struct TakingIn {
    MergedRollCall& call;
    Taking& taking;
    const Roster& roster;
    Journal& journal;
    std::string lines;
    bool written = true;
};

void take_in(void* context, const JournalLine& line) {
    auto& in = *static_cast<TakingIn*>(context);
    if (const std::optional<JournalLine> merged = take_line(in.call, in.taking, line, in.roster)) {
        in.lines += format_journal_line(*merged);
        if (in.lines.size() >= kLinesAtOnce) {
            in.written = append_to_journal(in.journal, in.lines) && in.written;
            in.lines.clear();
        }
    }
}

void skip_damaged(void* context, std::string_view text) {
    skip_damaged_line(static_cast<TakingIn*>(context)->taking, text);
}

void add_own(void* context, const JournalLine& line) {
    add_own_line(*static_cast<MergedRollCall*>(context), line);
}

void add_own_damaged(void* context, std::string_view text) {
    add_own_damaged_line(*static_cast<MergedRollCall*>(context), text);
}

const char* mark_word(std::uint8_t mark) {
    return mark == 1 ? text::kMergePresent : text::kMergeAbsent;
}

void print_conflicts(const MergedRollCall& call, const Roster& roster) {
    for (const Conflict& conflict : conflicts_of(call)) {
        const Sink& output = output_sink();
        const std::string id = shown_in(output, id_of(roster, conflict.entry));
        const std::string name = shown_in(output, name_of(roster, conflict.entry));
        std::fprintf(stdout, text::kMergeConflict, id.c_str(), name.c_str(), mark_word(conflict.kept->after),
                     shown_in(output, conflict.kept->time).c_str(), shown_in(output, conflict.kept->desk).c_str(),
                     mark_word(conflict.other->after), shown_in(output, conflict.other->time).c_str(),
                     shown_in(output, conflict.other->desk).c_str());
    }
}

// The merge proper, under the locks: the lines taken in, the kept lines, the listing's
// marks; false when a write failed.
bool fold_in(MergeFiles& files, MergedRollCall& call, Taking& taking, Roster& roster, const char* journal_name,
             std::size_t& damaged) {
    std::size_t damaged_here = 0;
    if (!read_journal_lines(kJournalName, &add_own, &add_own_damaged, &call, damaged_here)) {
        return false;  // this roll call's own marks unknown: none is written
    }
    TakingIn in{call, taking, roster, files.journal, {}, true};
    read_journal_lines(journal_name, &take_in, &skip_damaged, &in, damaged);
    for (const JournalLine& line : kept_lines(call, roster)) {
        in.lines += format_journal_line(line);
    }
    in.written = (in.lines.empty() || append_to_journal(files.journal, in.lines)) && in.written;
    if (!in.written) {
        return false;  // the listing follows the record only once the record holds the marks
    }
    bool listed = true;
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        if (roster.marks[entry] != call.marks[entry]) {
            roster.marks[entry] = call.marks[entry];
            listed = record_mark(files.listing, entry, roster.marks[entry], false) && listed;
        }
    }
    return listed;
}

}  // namespace

int merge_command(const char* journal_name, const char* table_name) {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_journal(directory, table_name)) {
        return *refused;
    }
    const Place place = place_of(kListingName, directory);
    if (place.kind != Place::regular && place.kind != Place::missing) {
        return cannot_open(kListingName, kExitFault);
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, table_name, &fingerprint)) {
        return *failed;
    }
    OtherRollCall other;
    std::size_t damaged = 0;
    if (!read_journal_lines(journal_name, &note_latest_start, nullptr, &other, damaged)) {
        return cannot_open(journal_name, kExitNoJournal);
    }
    if (!other.found) {
        return fail_with(text::kNoJournal, journal_name, kExitNoJournal);
    }
    if (other.fingerprint != fingerprint) {
        return fail_with(text::kOtherTable, journal_name, kExitFault);
    }
    catch_signals();
    MergeFiles files;
    const std::optional<int> failed = place.kind == Place::missing
                                          ? start_here(files, roster, table_name, fingerprint, place, journal_name)
                                          : join_here(files, roster, fingerprint, place, journal_name);
    if (failed.has_value()) {
        return *failed;
    }
    MergedRollCall call = merged_roll_call(files.journal.identity, files.journal.roll_call, entry_count(roster),
                                           std::move(files.restored));
    Taking taking = taking_of(other);
    damaged = 0;
    const bool folded = fold_in(files, call, taking, roster, journal_name, damaged);
    const bool listed = finish_listing(files.listing);
    release_marks(files.desks);
    const bool journaled = close_journal(files.journal);
    print_conflicts(call, roster);
    std::fprintf(stdout, text::kMergeSummary, shown_in(output_sink(), journal_name).c_str(), taking.taken,
                 taking.taken == 1 ? text::kMark : text::kMarks, taking.already, taking.unfit, damaged,
                 damaged == 1 ? text::kLine : text::kLines);
    std::fprintf(stdout, text::kPresentTotal, count_present(roster));
    std::fprintf(stdout, text::kAbsentTotal, count_absent(roster));
    if (!folded || !listed || !journaled) {
        std::fprintf(stderr, text::kCannotWrite, !journaled || !folded ? kJournalName : kListingName);
        finish_output(kExitFault);
        return kExitFault;
    }
    return finish_output(kExitAnswered);
}

}  // namespace tolvank
