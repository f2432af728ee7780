// The entry point: the command line, the start-up of a roll call or a resume, and the
// exit status of each way it can end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "program/absent_command.hpp"
#include "program/check_command.hpp"
#include "program/command_line.hpp"
#include "console/console.hpp"
#include "program/desk_commands.hpp"
#include "store/desk_locks.hpp"
#include "console/host.hpp"
#include "program/import_command.hpp"
#include "program/journal_commands.hpp"
#include "store/journal_file.hpp"
#include "program/roll_call.hpp"
#include "console/surroundings.hpp"
#include "program/table_loading.hpp"
#include "store/places.hpp"
#include "core/earlier_listing.hpp"
#include "store/listing_file.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"

namespace {

using namespace tolvank;

// The status of --help and --version, which print on standard output and touch nothing else.
int answered() {
    return std::fflush(stdout) == 0 ? kExitAnswered : kExitFault;
}

// The marks of the listing at its place, for --resume: read no further than the listing
// of this roster can reach; false when it is no listing of this roster.
bool resume_marks(Roster& roster, const Place& listing) {
    const std::size_t size = listing_size(roster);
    const std::optional<std::string> bytes = read_at_most(listing.path, size);
    if (!bytes.has_value() || !take_marks_from_listing(roster, *bytes)) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        return false;
    }
    return true;
}

// Where the listing and the backup are, once neither is a file that must not be used nor
// one file with the other or with the table, and the journal is none that must not be
// used. The exit status when one is, else nothing.
std::optional<int> refuse_places(const char* table_name, const Directory& directory, Place& listing, Place& backup) {
    listing = place_of(kListingName, directory);
    backup = place_of(kBackupName, directory);
    if (listing.kind == Place::refused || same_file(kListingName, table_name) || same_file(kListingName, kBackupName) ||
        listing.path == backup.path) {
        return cannot_open(kListingName, kExitFault);
    }
    if (backup.kind == Place::refused || same_file(kBackupName, table_name)) {
        return cannot_open(kBackupName, kExitFault);
    }
    // Elsewhere a journal that cannot be used is one that cannot be written, which stops
    // no roll call; in a shared directory it may be another's trap.
    if (directory.shared && place_of(kJournalName, directory).kind == Place::refused) {
        return cannot_open(kJournalName, kExitFault);
    }
    return std::nullopt;
}

// The places, looked at before the lock, which creates the journal, so that a refused
// start leaves no file behind, and again once it is held.
std::optional<int> find_places(const char* table_name, DeskLock& desks, Place& listing, Place& backup) {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_places(table_name, directory, listing, backup)) {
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
    return refuse_places(table_name, directory, listing, backup);
}

// `tolvank --absent`: the table loaded as for a roll call, then its listing read.
int list_absent(const char* table_name) {
    Roster roster;
    if (const std::optional<int> failed = load_table(roster, table_name)) {
        return *failed;
    }
    return absent_command(roster);
}

// Start-up, up to the roll call's first journal line. A resume reads the table and the
// listing before any file changes, so that one that cannot go on changes nothing; a new
// roll call empties the listing before it opens the table, so that a failed start leaves
// no stale listing. The listing is then written beside its place and renamed there, never
// seen half-written. The exit status when the start cannot go on, else nothing.
std::optional<int> start_up(const CommandLine& line, DeskLock& desks, Roster& roster, Listing& listing,
                            std::uint64_t& fingerprint) {
    Place listing_place;
    Place backup_place;
    if (const std::optional<int> refused = find_places(line.table_name, desks, listing_place, backup_place)) {
        return refused;
    }
    const bool resuming = line.command == Command::resume;
    if (resuming) {
        if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
            return failed;
        }
        if (!resume_marks(roster, listing_place)) {
            return kExitFault;
        }
        if (count_present(roster) == 0 && worth_of(backup_place).present > 0) {
            std::fprintf(stderr, text::kMarksInBackup, kBackupName);
            return kExitFault;
        }
    }
    if (!back_up_listing(listing_place, backup_place, resuming ? Backup::copy : Backup::move)) {
        std::fprintf(stderr, text::kCannotWrite, kBackupName);
        return kExitFault;
    }
    if (!resuming) {
        if (!empty_listing(listing_place)) {
            return cannot_open(kListingName, kExitFault);
        }
        if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
            return failed;
        }
    }
    if (listing_place.kind == Place::device) {
        // A device takes the listing as it comes: it cannot be written beside.
        listing.fd = open(listing_place.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (listing.fd < 0) {
            return cannot_open(kListingName, kExitFault);
        }
    } else {
        listing.place = listing_place.path;
    }
    listing.growing_fd = desks.ranged ? desks.fd : -1;
    return std::nullopt;
}

// A new roll call or a resume, from the start to the exit status.
int take_attendance(const CommandLine& line) {
    set_up_standard_output();
    DeskLock desks;
    Roster roster;
    Listing listing;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = start_up(line, desks, roster, listing, fingerprint)) {
        forget_new_journal(desks);
        return *failed;
    }
    Journal journal = open_journal();
    const JournalEvent event = line.command == Command::resume ? JournalEvent::resumed : JournalEvent::started;
    if (!start_journal(journal, event, line.table_name, roster, fingerprint)) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
    }
    Console keys = open_console(0, stdout);
    catch_signals();
    return roll_call(roster, listing, keys, stdout, desks, journal);
}

int usage_error() {
    std::fputs(text::kUsage, stderr);
    give_hint(this_display().hints, text::kHelpHint);
    return kExitUsage;
}

// --restore N: roll call N's listing rebuilt on the table, which must be N's, and put in
// place of the listing, the listing before kept as a start keeps it. Refused while a roll
// call runs, and nothing changes until the table and N are known to fit.
int restore(const CommandLine& line) {
    // The journal is read first: one that is missing is not created by the lock.
    const std::optional<JournalRecord> record = read_journal_for_restore(line.restore_number);
    if (!record.has_value()) {
        std::fprintf(stderr, text::kNoJournal, kJournalName);
        return kExitNoTable;
    }
    const RecordedRollCall* call = recorded_roll_call(*record, line.restore_number);
    if (call == nullptr) {
        std::fprintf(stderr, text::kNoRollCall, line.restore_number);
        return kExitNoTable;
    }
    DeskLock desks;
    Place listing_place;
    Place backup_place;
    if (const std::optional<int> refused = find_places(line.table_name, desks, listing_place, backup_place)) {
        return *refused;
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
        return *failed;
    }
    if (fingerprint != call->fingerprint || entry_count(roster) != call->entries) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        return kExitFault;
    }
    if (!back_up_listing(listing_place, backup_place, Backup::move)) {
        std::fprintf(stderr, text::kCannotWrite, kBackupName);
        return kExitFault;
    }
    roster.marks = marks_of(*call);
    return restore_listing(roster, line.table_name, *call, listing_place);
}

// --report: the listing, which must be one of the table as for --resume, with the times and
// desks of the journal, as CSV. Reads only.
int report(const CommandLine& line) {
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, &fingerprint)) {
        return *failed;
    }
    const Place listing_place = place_of(kListingName, look_at_current_directory());
    if (!resume_marks(roster, listing_place)) {
        return kExitFault;
    }
    return print_report(roster, fingerprint);
}

// The command of the command line, run to its exit status.
int run_command(int argc, char** argv) {
    open_closed_standard_descriptors();
    ignore_file_size_limit();
    const CommandLine line = parse_command_line(argc, argv);
    switch (line.command) {
        case Command::usage_error: return usage_error();
        case Command::import: return import_command(line.export_name, line.columns);
        case Command::absent: return list_absent(line.table_name);
        case Command::join: return join_roll_call(line.table_name);
        case Command::status: return print_status();
        case Command::history: return show_history();
        case Command::restore: return restore(line);
        case Command::report: return report(line);
        case Command::check: return check_command(line.table_name, line.every_finding);
        case Command::help: std::fputs(text::kHelp, stdout); return answered();
        case Command::version: std::fprintf(stdout, text::kVersion, TOLVANK_VERSION); return answered();
        case Command::roll_call:
        case Command::resume: break;
    }
    return take_attendance(line);
}

}  // namespace

// Memory that cannot be had, wherever it runs out, ends the program with the message and
// status of an abnormal table, not a crash.
int main(int argc, char** argv) {
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs(text::kOutOfMemory, stderr);
        return kExitFault;
    }
}
