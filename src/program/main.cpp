// The entry point: the command line, and the command it asks for.
#include <cstdio>
#include <new>
#include <optional>

#include "console/host.hpp"
#include "console/surroundings.hpp"
#include "core/help_text.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/absent_command.hpp"
#include "program/add_command.hpp"
#include "program/check_command.hpp"
#include "program/command_line.hpp"
#include "program/desk_commands.hpp"
#include "program/import_command.hpp"
#include "program/journal_commands.hpp"
#include "program/standard_output.hpp"
#include "program/starts.hpp"
#include "program/table_loading.hpp"
#include "store/places.hpp"

namespace {

using namespace tolvank;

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

// The command of the command line, run to its exit status.
int run_command(int argc, char** argv) {
    open_closed_standard_descriptors();
    ignore_file_size_limit();
    const CommandLine line = parse_command_line(argc, argv);
    switch (line.command) {
        case Command::roll_call: return start_roll_call(line);
        case Command::resume: return resume_roll_call(line);
        case Command::join: return join_roll_call(line);
        case Command::restore: return restore_roll_call(line);
        case Command::status: return print_status();
        case Command::history: return show_history();
        case Command::report: return report_command(line.table_name);
        case Command::absent: return list_absent(line.table_name);
        case Command::check: return check_command(line.table_name, line.every_finding);
        case Command::import: return import_command(line.export_name, line.columns);
        case Command::add: return add_command(line);
        case Command::help: std::fputs(help_text().c_str(), stdout); return finish_output(kExitAnswered);
        case Command::version:
            std::fprintf(stdout, text::kVersion, TOLVANK_VERSION);
            return finish_output(kExitAnswered);
        case Command::usage_error: break;
    }
    return usage_error();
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
