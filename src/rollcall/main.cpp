// The entry point: the command line, the start-up of a roll call or a resume, and the
// exit status of each way it can end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "rollcall/check_table.hpp"
#include "rollcall/command_line.hpp"
#include "rollcall/console.hpp"
#include "rollcall/host.hpp"
#include "rollcall/journal_commands.hpp"
#include "rollcall/journal_file.hpp"
#include "rollcall/roll_call.hpp"
#include "rollcall/start_up.hpp"
#include "roster/earlier_listing.hpp"
#include "roster/roster.hpp"
#include "roster/rules.hpp"
#include "roster/texts.hpp"

namespace {

using namespace tolvank;

int cannot_open(const char* name, int status) {
    std::fprintf(stderr, text::kCannotOpen, name);
    return status;
}

// The status of --help and --version, which print on standard output and touch nothing else.
int answered() {
    return std::fflush(stdout) == 0 ? kExitAnswered : kExitFault;
}

// Opens and loads the table, and takes the fingerprint of its bytes for the journal; the
// exit status when that fails, else nothing.
std::optional<int> load_table(Roster& roster, const char* table_name, std::uint64_t& fingerprint) {
    std::FILE* table = open_table(table_name);
    if (table == nullptr) {
        return cannot_open(table_name, kExitNoTable);
    }
    // Taken once the table has loaded, so that a huge one that does not costs no more; the
    // loader closes its stream, so the file is kept open for it.
    const int kept = dup(fileno(table));
    if (!load_roster(roster, table)) {
        close(kept);
        std::fputs(text::kAbnormalTable, stderr);
        return kExitFault;
    }
    fingerprint = fingerprint_of_file(kept);
    close(kept);
    return std::nullopt;
}

// The marks of the listing in the directory, for --resume; false when it is no listing
// of this roster.
bool resume_marks(Roster& roster) {
    const std::optional<std::string> listing = read_whole_file(kListingName);
    if (!listing.has_value() || !take_marks_from_listing(roster, *listing)) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        return false;
    }
    return true;
}

// Start-up and the roll call. A resume reads the table and the listing before any file
// changes, so that one that cannot go on changes nothing; a new roll call empties the
// listing before it opens the table, so that a failed start leaves no stale listing.
int take_attendance(const CommandLine& line) {
    set_up_standard_output();
    if (lock_current_directory() == Lock::busy || same_file(kListingName, line.table_name)) {
        return cannot_open(kListingName, kExitFault);
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    const bool resuming = line.command == Command::resume;
    if (resuming) {
        if (const std::optional<int> failed = load_table(roster, line.table_name, fingerprint)) {
            return *failed;
        }
        if (!resume_marks(roster)) {
            return kExitFault;
        }
    }
    if (!back_up_listing()) {
        std::fprintf(stderr, text::kCannotWrite, kBackupName);
        return kExitFault;
    }
    // What fopen's "w+" gives, as a descriptor: the listing is written with write(2).
    const int listing_fd = open(kListingName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (listing_fd < 0) {
        return cannot_open(kListingName, kExitFault);
    }
    if (!resuming) {
        if (const std::optional<int> failed = load_table(roster, line.table_name, fingerprint)) {
            return *failed;
        }
    }
    Journal journal = open_journal();
    if (!start_journal(journal, resuming ? JournalEvent::resumed : JournalEvent::started, line.table_name, roster,
                       fingerprint)) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
    }
    Console keys = open_console(0, stdout);
    catch_signals();
    return roll_call(roster, listing_fd, keys, stdout, journal);
}

// --restore N: roll call N's listing rebuilt on the table, which must be N's, and put in
// place of the listing, the listing before kept as a start keeps it. Refused while a roll
// call runs, and nothing changes until the table and N are known to fit.
int restore(const CommandLine& line) {
    if (lock_current_directory() == Lock::busy || same_file(kListingName, line.table_name)) {
        return cannot_open(kListingName, kExitFault);
    }
    const std::optional<JournalRecord> record = read_journal(kJournalName);
    if (!record.has_value()) {
        std::fprintf(stderr, text::kNoJournal, kJournalName);
        return kExitNoTable;
    }
    const RecordedRollCall* call = recorded_roll_call(*record, line.restore_number);
    if (call == nullptr) {
        std::fprintf(stderr, text::kNoRollCall, line.restore_number);
        return kExitNoTable;
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, fingerprint)) {
        return *failed;
    }
    if (fingerprint != call->fingerprint || entry_count(roster) != call->entries) {
        std::fprintf(stderr, text::kListingMismatch, kListingName);
        return kExitFault;
    }
    if (!back_up_listing()) {
        std::fprintf(stderr, text::kCannotWrite, kBackupName);
        return kExitFault;
    }
    roster.marks = call->marks;
    return restore_listing(roster, line.table_name, *call);
}

// --report: the listing, which must be one of the table as for --resume, with the times and
// desks of the journal, as CSV. Reads only.
int report(const CommandLine& line) {
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, line.table_name, fingerprint)) {
        return *failed;
    }
    if (!resume_marks(roster)) {
        return kExitFault;
    }
    return print_report(roster, fingerprint);
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_descriptors();
    const CommandLine line = parse_command_line(argc, argv);
    switch (line.command) {
        case Command::usage_error: std::fputs(text::kUsage, stderr); return kExitUsage;
        case Command::history: return show_history();
        case Command::restore: return restore(line);
        case Command::report: return report(line);
        // Read by the command line already, each is built in its own change; until then
        // it is refused as any unknown option is, touching no file.
        case Command::join:
        case Command::status:
        case Command::absent:
        case Command::import: std::fputs(text::kUsage, stderr); return kExitUsage;
        case Command::check: return check_table(line.table_name);
        case Command::help: std::fputs(text::kHelp, stdout); return answered();
        case Command::version: std::fprintf(stdout, text::kVersion, TOLVANK_VERSION); return answered();
        case Command::roll_call:
        case Command::resume: break;
    }
    return take_attendance(line);
}
