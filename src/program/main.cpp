// The entry point: the command line, and the command it asks for.
#include <cstdio>
#include <optional>

#include "console/host.hpp"
#include "console/surroundings.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/absent_command.hpp"
#include "program/check_command.hpp"
#include "program/command_line.hpp"
#include "program/desk_commands.hpp"
#include "program/import_command.hpp"
#include "program/journal_commands.hpp"
#include "program/starts.hpp"
#include "program/table_loading.hpp"
#include "store/places.hpp"

namespace {

using namespace tolvank;

// The status of --help and --version, which print on standard output and touch nothing else.
int answered() {
    return std::fflush(stdout) == 0 ? kExitAnswered : kExitFault;
}

// `tolvank --absent`: the table loaded as for a roll call, then its listing read.
int list_absent(const char* table_name) {
    Roster roster;
    if (const std::optional<int> failed = load_table(roster, table_name)) {
        return *failed;
    }
    return absent_command(roster);
}

int usage_error() {
    std::fputs(text::kUsage, stderr);
    give_hint(this_display().hints, text::kHelpHint);
    return kExitUsage;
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
    if (!take_listed_marks(roster, listing_place.path)) {
        return kExitFault;
    }
    return print_report(roster, fingerprint);
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_descriptors();
    ignore_file_size_limit();
    const CommandLine line = parse_command_line(argc, argv);
    switch (line.command) {
        case Command::usage_error: return usage_error();
        case Command::import: return import_command(line.export_name, line.columns);
        case Command::absent: return list_absent(line.table_name);
        case Command::join: return join_roll_call(line);
        case Command::status: return print_status();
        case Command::history: return show_history();
        case Command::restore: return restore_roll_call(line);
        case Command::report: return report(line);
        case Command::check: return check_command(line.table_name, line.every_finding);
        case Command::help: std::fputs(text::kHelp, stdout); return answered();
        case Command::version: std::fprintf(stdout, text::kVersion, TOLVANK_VERSION); return answered();
        case Command::resume: return resume_roll_call(line);
        case Command::roll_call: break;
    }
    return start_roll_call(line);
}
