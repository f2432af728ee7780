#pragma once

// What the command line asks for: a roll call (new, resumed or joined), one of the
// commands that read the directory's files, an import, a check, help or the version.

#include <span>

#include "core/rules.hpp"

namespace tolvank {

enum class Command {
    roll_call,  // a new roll call on the table
    resume,     // the roll call recorded in the listing, continued
    join,       // another desk on the roll call running in the directory
    check,      // the table checked, nothing else touched
    status,     // the totals of the listing now, and the desks on it
    history,    // the roll calls of the directory, from the journal
    restore,    // an earlier roll call's listing, rebuilt from the journal
    report,     // the listing with the journal's times, as CSV
    absent,     // the entries not marked present, as a table
    import,     // a spreadsheet's CSV export, as a table
    add,        // a walk-in added to the roll call of the directory
    help,
    version,
    usage_error,  // a word that is no option where an option was due, or one too many
};

// What the command line asks for. Invariants: `restore_number` is set only for
// Command::restore, `export_name` and `columns` only for Command::import,
// `every_finding` only for Command::check, `scan` only for a roll call, a resume or a join,
// `add_id` and `add_name` only for Command::add.
struct CommandLine {
    Command command = Command::roll_call;
    const char* table_name = kDefaultTable;  // the table's path, given or the default
    const char* restore_number = nullptr;    // --restore's N, as typed
    const char* export_name = nullptr;       // --import's EXPORT
    std::span<const char* const> columns{};  // --import's ID-COLUMN NAME-COLUMN..., maybe none
    bool every_finding = false;              // --check --all: no kind of finding told in brief
    bool scan = false;                       // --scan: each line of keys a whole ID, marked present at once
    const char* add_id = nullptr;            // --add's ID and NAME, as typed
    const char* add_name = nullptr;
};

// Reads
//   tolvank [--resume | --join | --check [--all] | --report | --absent] [--] [table]
//   tolvank [--resume | --join] --scan [--] [table], --scan also first
//   tolvank --restore N [--] [table]
//   tolvank --import EXPORT [ID-COLUMN NAME-COLUMN...]
//   tolvank --add ID NAME [--] [table]
//   tolvank --status | --history | --help | -h | --version
// A word that starts with '-' where an option or the table is due, and is none of the
// options, is a usage error, so that a mistyped option never opens a file; `--` makes
// the next word a path whatever it looks like.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tolvank
