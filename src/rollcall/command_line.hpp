#pragma once

// What the command line asks for: a roll call, a resume, a check, help or the version.

#include "roster/rules.hpp"

namespace tolvank {

enum class Command {
    roll_call,  // a new roll call on the table
    resume,     // the roll call recorded in the listing, continued
    check,      // the table checked, nothing else touched
    help,
    version,
    usage_error,  // more than one table, or an option where a table was due
};

// What the command line asks for.
struct CommandLine {
    Command command = Command::roll_call;
    const char* table_name = kDefaultTable;  // the table's path, given or the default
};

// Reads `tolvank [--resume | --check] [--] [table]`, `--help` or `-h`, `--version`.
// Only these words are options, and only before the table: any other argument is the
// table's path, and `--` makes the next one a path whatever it looks like.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tolvank
