// The start of each roll call, read top to bottom: the places looked at and locked, the
// table loaded, the listing and the journal made ready, then the desk's key loop. A start
// that cannot go on says why once and changes no file that it need not have.
#include "program/starts.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "console/host.hpp"
#include "core/earlier_listing.hpp"
#include "core/journal_format.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/journal_commands.hpp"
#include "program/place_checks.hpp"
#include "program/roll_call.hpp"
#include "program/start_hints.hpp"
#include "program/table_loading.hpp"
#include "store/attendance.hpp"
#include "store/places.hpp"

namespace tolvank {

namespace {

// How long a join waits for a start to put its listing in place, and when it says so.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kQuietWait = std::chrono::seconds(1);

// The places of a start's files, once none may not be used.
struct StartPlaces {
    Place listing;
    Place backup;
};

// The exit status when one of the files may not be used: the listing or the backup
// refused, one file with another or with the table, or the journal refused.
std::optional<int> refuse_places(const char* table_name, const Directory& directory, StartPlaces& places) {
    places.listing = place_of(kListingName, directory);
    places.backup = place_of(kBackupName, directory);
    if (places.listing.kind == Place::refused || same_file(kListingName, table_name) ||
        same_file(kListingName, kBackupName) || places.listing.path == places.backup.path) {
        return cannot_open(kListingName, kExitFault);
    }
    if (places.backup.kind == Place::refused || same_file(kBackupName, table_name)) {
        return cannot_open(kBackupName, kExitFault);
    }
    return refuse_journal(directory, table_name);
}

// The places, looked at before the lock, which creates the journal, so that a refused
// start leaves no file behind, and again once it is held.
std::optional<int> lock_places(const char* table_name, DeskLock& desks, StartPlaces& places) {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_places(table_name, directory, places)) {
        return refused;
    }
    switch (lock_for_start(desks, directory)) {
        case Lock::held:
        case Lock::unavailable: break;
        case Lock::busy:
            cannot_open(kListingName, kExitFault);
            std::fputs(text::kRollCallRuns, stderr);
            return kExitFault;
        case Lock::failed: return cannot_open(kListingName, kExitFault);
    }
    // A table by the journal's name that only the lock has made is a table that is not there.
    if (!desks.created_journal.empty() && same_file(kJournalName, table_name)) {
        return cannot_open(table_name, kExitNoTable);
    }
    return refuse_places(table_name, directory, places);
}

// The listing of the roll call, at its place, for this desk's attendance.
Listing listing_of(const Place& place) {
    return listing_at(place.path, place.kind == Place::device);
}

bool back_up(const StartPlaces& places, Backup how) {
    if (!back_up_listing(places.listing, places.backup, how)) {
        std::fprintf(stderr, text::kCannotWrite, kBackupName);
        return false;
    }
    return true;
}

// What a desk's start lines in the journal say of it.
struct DeskStart {
    JournalEvent event;
    const char* table_name;
    std::uint64_t fingerprint;
};

// The journal's start lines of this desk.
void start_record(Attendance& attendance, const DeskStart& start, const Roster& roster) {
    attendance.journal = open_journal();
    if (!start_journal(attendance.journal, start.event, start.table_name, roster, start.fingerprint)) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
    }
}

// A start's own listing written whole in place, so that a kill or a power cut loses no
// mark from now on; only then may desks join, and only when the journal holds this start:
// a desk that joins goes on with the journal's latest start, which would be one before.
void put_listing_in_place(Attendance& attendance, const Roster& roster) {
    if (!start_listing(attendance.listing, roster)) {
        std::fflush(stdout);
        std::fprintf(stderr, text::kCannotWrite, kListingName);
    }
    open_for_desks(attendance.desks, !journal_behind(attendance.journal));
}

// The desk's keys until the quit, then the end and the totals.
int take_keys(Roster& roster, Attendance& attendance, bool scanner) {
    note_marks_seen(attendance);  // the listing and the roster agree now
    Console keys = open_console(0, stdout);
    catch_signals();
    return roll_call(roster, attendance, keys, stdout, scanner);
}

// Joins the roll call, waiting for a start that is still loading its table and writing its
// listing, as long as a start may take (a large table on a slow disk), said after a second.
Join join_when_started(DeskLock& desks, const Directory& directory) {
    if (!locks_trusted_here()) {
        return Join::no_locks;
    }
    const auto since = std::chrono::steady_clock::now();
    bool told = false;
    Join joined = try_to_join(desks, directory);
    for (; joined == Join::starting && std::chrono::steady_clock::now() - since < kStartWait;
         joined = try_to_join(desks, directory)) {
        if (!told && std::chrono::steady_clock::now() - since >= kQuietWait) {
            std::fputs(text::kWaitingForStart, stderr);
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return joined;
}

// A start that went no further than its places and table: the journal it created, still
// empty, is removed again.
int refused(const Attendance& attendance, int status) {
    forget_new_journal(attendance.desks);
    return status;
}

// The marks of a resume brought up to the record: where the listing lags behind the roll
// call that the latest start began or went on with (marks that the journal holds and the
// listing lacks, after a kill or a power cut between the two, or a failed write), that roll
// call's marks, which the resume then writes whole. The exit status when the listing is
// that roll call's but the table's bytes are not, said; else nothing.
std::optional<int> bring_up_to_record(Roster& roster, std::uint64_t fingerprint) {
    JournalInterest on_table;
    on_table.marks_on_table = fingerprint;
    const std::optional<JournalRecord> record = read_journal(kJournalName, on_table);
    if (!record.has_value()) {
        return std::nullopt;  // no record: the listing alone
    }
    const LatestStart& latest = record->latest_start;
    if (latest.written == 0 || latest.entries != entry_count(roster)) {
        return std::nullopt;  // a listing of its own: a roll call of its own
    }
    // The listing in place is the latest start's, unless it is in step with another (a
    // backup moved back); it lags behind the latest only where that one marked someone.
    if (const RecordedRollCall* call = roll_call_named(*record, latest.identity)) {
        if (lags_behind(*call, roster.marks)) {
            roster.marks = marks_of(*call);
        }
        return std::nullopt;
    }
    if (roll_call_of(*record, fingerprint, roster.marks) != nullptr) {
        return std::nullopt;  // in step with a roll call on this table
    }
    // The latest roll call was taken on other bytes: its marks tell whether this listing is its.
    const std::optional<RecordedRollCall> call = read_roll_call_named(kJournalName, latest.identity);
    if (call.has_value() && (marks_of(*call) == roster.marks || lags_behind(*call, roster.marks))) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        std::fprintf(stderr, text::kTableChanged, call->number);
        return kExitFault;
    }
    return std::nullopt;
}

// The beginning of a start that takes the roll call alone, a new one's or a resume's: the
// places looked at and locked. The exit status when it cannot go on, else nothing.
std::optional<int> begin_start(const CommandLine& line, Attendance& attendance, StartPlaces& places) {
    set_up_standard_output();
    if (const std::optional<int> failed = lock_places(line.table_name, attendance.desks, places)) {
        return refused(attendance, *failed);
    }
    return std::nullopt;
}

// The listing of a start that writes its own, a new roll call's or a resume's, at `place`,
// its file beside the place made. The exit status when it cannot be, said; else nothing.
std::optional<int> begin_own_listing(Attendance& attendance, const Place& place) {
    attendance.listing = listing_of(place);
    if (attendance.listing.failed || !begin_listing(attendance.listing)) {
        return refused(attendance, cannot_open(kListingName, kExitFault));
    }
    return std::nullopt;
}

// The end of a start that writes its own listing: the journal's start lines, the listing
// in place, the keys.
int put_in_place_and_take_keys(Attendance& attendance, Roster& roster, const DeskStart& start, bool scanner) {
    start_record(attendance, start, roster);
    put_listing_in_place(attendance, roster);
    if (start.event == JournalEvent::resumed) {
        tell_resumed(attendance.journal.roll_call, static_cast<std::size_t>(count_present(roster)));
    }
    return take_keys(roster, attendance, scanner);
}

}  // namespace

// A new roll call: the table loaded before any file changes, so that a start that cannot
// go on leaves the directory as it found it; then the listing before kept as the backup
// when worth it, and the new one written whole in its place at once.
int start_roll_call(const CommandLine& line) {
    Attendance attendance;
    StartPlaces places;
    if (const std::optional<int> failed = begin_start(line, attendance, places)) {
        return *failed;
    }
    // A directory in the listing's place takes none, whatever the table.
    if (places.listing.kind == Place::other) {
        return refused(attendance, cannot_open(kListingName, kExitFault));
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
        return refused(attendance, *failed);
    }
    const SetAside set_aside = look_at_set_aside(places.listing);
    if (const std::optional<int> failed = begin_own_listing(attendance, places.listing)) {
        return *failed;
    }
    if (!back_up(places, Backup::move)) {
        abandon_listing(attendance.listing);
        return refused(attendance, kExitFault);
    }
    tell_set_aside(set_aside);
    return put_in_place_and_take_keys(attendance, roster, {JournalEvent::started, line.table_name, fingerprint},
                                      line.scan);
}

// A resume: the table and the listing read before any file changes, so that one that
// cannot go on changes nothing.
int resume_roll_call(const CommandLine& line) {
    Attendance attendance;
    StartPlaces places;
    if (const std::optional<int> failed = begin_start(line, attendance, places)) {
        return *failed;
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
        return refused(attendance, *failed);
    }
    // A resume goes on with a listing or with nothing: none there is no listing of the table.
    if (places.listing.kind == Place::missing) {
        return refused(attendance, fail_with(text::kListingMismatch, kListingName, kExitFault));
    }
    if (const std::optional<int> failed = take_listing_marks(roster, look_at_current_directory())) {
        return refused(attendance, *failed);
    }
    const std::vector<std::uint8_t> listed = roster.marks;
    if (const std::optional<int> failed = bring_up_to_record(roster, fingerprint)) {
        return refused(attendance, *failed);
    }
    // A listing without marks that the journal does not say lags behind: a plain start by
    // mistake, while the backup holds the roll call that was meant.
    if (roster.marks == listed && count_present(roster) == 0 && worth_of(places.backup, true).present > 0) {
        std::fprintf(stderr, text::kMarksInBackup, kBackupName);
        return refused(attendance, kExitFault);
    }
    if (!back_up(places, Backup::copy)) {
        return refused(attendance, kExitFault);
    }
    if (const std::optional<int> failed = begin_own_listing(attendance, places.listing)) {
        return *failed;
    }
    return put_in_place_and_take_keys(attendance, roster, {JournalEvent::resumed, line.table_name, fingerprint},
                                      line.scan);
}

// A further desk on the roll call that runs: nothing backed up or emptied, the listing
// that the first desk put in place shared.
int join_roll_call(const CommandLine& line) {
    set_up_standard_output();
    const Directory directory = look_at_current_directory();
    const Place place = place_of(kListingName, directory);
    if (place.kind == Place::refused || same_file(kListingName, line.table_name)) {
        return cannot_open(kListingName, kExitFault);
    }
    if (const std::optional<int> refused = refuse_journal(directory, line.table_name)) {
        return *refused;
    }
    Attendance attendance;
    switch (join_when_started(attendance.desks, directory)) {
        case Join::joined: break;
        case Join::starting: return fail_with(text::kStillStarting, kListingName, kExitFault);
        case Join::nothing_runs: return fail_with(text::kNothingToJoin, kListingName, kExitFault);
        case Join::no_locks: return fail_with(text::kNoLocksToShare, kJournalName, kExitFault);
        case Join::failed: return cannot_open(kJournalName, kExitFault);
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
        return *failed;
    }
    const int fd = place.kind == Place::regular ? open_shared_listing(place.path, roster) : -1;
    if (fd < 0) {
        return fail_with(text::kListingMismatch, kListingName, kExitFault);
    }
    attendance.listing = shared_listing(fd, place.path);
    attendance.listing.roster = &roster;
    start_record(attendance, {JournalEvent::joined, line.table_name, fingerprint}, roster);
    if (!bring_listing_up(attendance, roster)) {
        std::fprintf(stderr, text::kCannotWrite, kListingName);
    }
    return take_keys(roster, attendance, line.scan);
}

// Roll call N's listing rebuilt on the table, which must be N's, and put in place of the
// listing, the listing before kept as a start keeps it. Refused while a roll call runs;
// nothing changes until the table and N are known to fit.
int restore_roll_call(const CommandLine& line) {
    StartPlaces places;
    if (const std::optional<int> failed = refuse_places(line.table_name, look_at_current_directory(), places)) {
        return *failed;
    }
    // The journal is read before the lock: one that is missing is not created by it.
    const std::optional<JournalRecord> record = read_journal_for_restore(line.restore_number);
    if (!record.has_value()) {
        return fail_with(text::kNoJournal, kJournalName, kExitNoJournal);
    }
    const RecordedRollCall* call = recorded_roll_call(*record, line.restore_number);
    if (call == nullptr) {
        return fail_with(text::kNoRollCall, line.restore_number, kExitNoJournal);
    }
    Attendance attendance;
    if (const std::optional<int> failed = lock_places(line.table_name, attendance.desks, places)) {
        return *failed;
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
        return *failed;
    }
    if (entry_count(roster) != call->entries) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        std::fprintf(stderr, text::kOtherEntryCount, call->number, call->entries,
                     call->entries == 1 ? text::kEntry : text::kEntries, entry_count(roster));
        return kExitFault;
    }
    if (fingerprint != call->fingerprint) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        std::fprintf(stderr, text::kTableChanged, call->number);
        return kExitFault;
    }
    if (!back_up(places, Backup::move)) {
        return kExitFault;
    }
    roster.marks = marks_of(*call);
    attendance.listing = listing_of(places.listing);
    if (attendance.listing.failed || !start_listing(attendance.listing, roster) ||
        !finish_listing(attendance.listing)) {
        return fail_with(text::kCannotWrite, kListingName, kExitFault);
    }
    attendance.journal = open_journal();
    const bool journaled =
        start_journal(attendance.journal, JournalEvent::restored, line.table_name, roster, fingerprint, call->number) &&
        close_journal(attendance.journal);
    std::fputs(text::kTotalsStart, stderr);
    std::fprintf(stderr, text::kPresentTotal, count_present(roster));
    std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    if (!journaled) {
        return fail_with(text::kCannotWrite, kJournalName, kExitFault);
    }
    tell_restored(*call, attendance.journal.roll_call, static_cast<std::size_t>(count_present(roster)),
                  line.table_name);
    return kExitAnswered;
}

}  // namespace tolvank
