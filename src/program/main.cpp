// The entry point: the command line, and the command it asks for.
#include <cstdio>
#include <optional>

#include "console/host.hpp"
#include "console/standard_sinks.hpp"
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
#include "program/merge_command.hpp"
#include "program/standard_output.hpp"
#include "program/starts.hpp"
#include "program/table_loading.hpp"
#include "program/workbook_launch.hpp"
#include "store/places.hpp"

namespace {

using namespace tolvank;

// `tolvank --absent`: the table loaded as for a roll call, then its listing read.
int list_absent(const char* table_name) {
    Roster roster;
    // A table that cannot be loaded ends the command here with the status load_table chose, so
    // absent_command is handed only a loaded roster.
    if (const std::optional<int> failed = load_table(roster, table_name)) {
        return *failed;
    }
    return absent_command(roster);
}

// What is wrong with the command line, as a line before the usage line.
void say_mistake(const CommandLine& line) {
    // Stays null until a case sets it. A mistake with a word to show sets a format and breaks to
    // the fprintf below; one without a word prints its fixed text and returns. A new case must do
    // one or the other, or fprintf gets a null format.
    const char* format = nullptr;
    switch (line.mistake) {
        case Mistake::unnamed: return;
        case Mistake::unknown_option: format = text::kUnknownOption; break;
        case Mistake::misplaced_option: format = text::kMisplacedOption; break;
        case Mistake::extra_word: format = text::kExtraWord; break;
        case Mistake::no_number: std::fputs(text::kNoRestoreNumber, stderr); return;
        case Mistake::no_export: std::fputs(text::kNoExportName, stderr); return;
        case Mistake::no_name_column: format = text::kNoNameColumn; break;
        case Mistake::no_walk_in: std::fputs(text::kNoWalkIn, stderr); return;
        case Mistake::no_walk_in_name: format = text::kNoWalkInName; break;
        case Mistake::no_journal: std::fputs(text::kNoMergeJournal, stderr); return;
        case Mistake::no_workbook: std::fputs(text::kNoWorkbookName, stderr); return;
    }
    // The word is prepared for the message sink because it goes to standard error. The temporary
    // string lives until fprintf has returned, so its c_str() stays valid for the call.
    std::fprintf(stderr, format, shown_in(message_sink(), line.mistaken_word).c_str());
}

// The particular mistake comes first, then the usage line, then the hint. All of it is kept off
// standard output, so a redirected result is not mixed with it.
int usage_error(const CommandLine& line) {
    say_mistake(line);
    std::fputs(text::kUsage, stderr);
    give_hint(this_display().hints, text::kHelpHint);
    return kExitUsage;
}

// The command of the command line, run to its exit status.
int run_command(int argc, char** argv) {
    // Must come before a command opens any file: POSIX gives a new file the lowest free
    // descriptor, so with 1 or 2 closed at the start, a journal or listing could take that number
    // and receive the printed text.
    open_closed_standard_descriptors();
    // By default, POSIX ends a process that writes past its file size limit with a signal; with
    // that ignored, the write fails instead and the command can still report it.
    ignore_file_size_limit();
    const CommandLine line = parse_command_line(argc, argv);
    // Every case returns its command's exit status except usage_error, which breaks out to the
    // message after the switch.
    switch (line.command) {
        case Command::roll_call: return start_roll_call(line);
        case Command::resume: return resume_roll_call(line);
        case Command::join: return join_roll_call(line);
        case Command::restore: return restore_roll_call(line);
        case Command::status: return print_status();
        case Command::history: return show_history();
        case Command::report: return report_command(line.table_name);
        case Command::workbook: return run_workbook_writer(argv);
        case Command::absent: return list_absent(line.table_name);
        case Command::check: return check_command(line.table_name, line.every_finding);
        case Command::import: return import_command(line.export_name, line.columns, line.pad_ids);
        case Command::merge: return merge_command(line.merge_journal, line.table_name);
        case Command::add: return add_command(line);
        case Command::help: std::fputs(help_text().c_str(), stdout); return finish_output(kExitAnswered);
        case Command::version:
            std::fprintf(stdout, text::kVersion, TOLVANK_VERSION);
            return finish_output(kExitAnswered);
        case Command::usage_error: break;
    }
    return usage_error(line);
}

}  // namespace

int main(int argc, char** argv) {
    // run_command is passed as a function, so that parsing the command line and the whole command
    // both run inside run_within_memory.
    return tolvank::run_within_memory(run_command, argc, argv);
}
