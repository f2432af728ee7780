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
    workbook,   // the same as an .xlsx workbook, written to a file
    absent,     // the entries not marked present, as a table
    import,     // a spreadsheet's CSV export, as a table
    merge,      // another directory's journal folded into this roll call
    add,        // a walk-in added to the roll call of the directory
    help,
    version,
    usage_error,  // a word that is no option where an option was due, or one too many
};

// What is wrong with a command line that is a usage error, for the line that says so.
enum class Mistake {
    unnamed,           // nothing to say beyond the usage line
    unknown_option,    // the word starts with '-' and is no option
    misplaced_option,  // the word is an option, but not one that may stand there
    extra_word,        // the word is one more than the command takes
    no_number,         // --restore without its N
    no_export,         // --import without its EXPORT
    no_name_column,    // --import EXPORT ID-COLUMN: the word is the ID column
    no_walk_in,        // --add without its ID and name
    no_walk_in_name,   // --add ID without its name: the word is the ID
    no_journal,        // --merge without its JOURNAL
    no_workbook,       // --workbook without its XLSX
};

// What the command line asks for. Invariants: `restore_number` is set only for
// Command::restore, `export_name`, `columns` and `pad_ids` only for Command::import,
// `every_finding` only for Command::check, `scan` only for a roll call, a resume or a join,
// `add_id` and `add_name` only for Command::add, `merge_journal` only for Command::merge,
// `workbook_name` only for Command::workbook; `mistake` and `mistaken_word` only for
// Command::usage_error, `mistaken_word` for the mistakes that name a word.
struct CommandLine {
    Command command = Command::roll_call;
    const char* table_name = kDefaultTable;  // the table's path, given or the default
    const char* restore_number = nullptr;    // --restore's N, as typed
    const char* export_name = nullptr;       // --import's EXPORT
    const char* workbook_name = nullptr;     // --workbook's XLSX
    const char* merge_journal = nullptr;     // --merge's JOURNAL
    std::span<const char* const> columns{};  // --import's ID-COLUMN NAME-COLUMN..., maybe none
    bool every_finding = false;              // --check --all: no kind of finding told in brief
    bool pad_ids = false;                    // --import --pad: IDs of digits padded with zeros to one length
    Mistake mistake = Mistake::unnamed;      // what makes it a usage error
    const char* mistaken_word = nullptr;     // the word the mistake is about, as typed
    bool scan = false;                       // --scan: each line of keys a whole ID, marked present at once
    const char* add_id = nullptr;            // --add's ID and NAME, as typed
    const char* add_name = nullptr;
};

// Reads
//   tolvank [--resume | --join | --check [--all] | --report | --absent] [--] [table]
//   tolvank [--resume | --join] --scan [--] [table], --scan also first
//   tolvank --restore N [--] [table]
//   tolvank --workbook XLSX [--] [table]
//   tolvank --merge JOURNAL [--] [table]
//   tolvank --import [--pad] EXPORT [ID-COLUMN NAME-COLUMN...]   (EXPORT - is standard input)
//   tolvank --add ID NAME [--] [table]
//   tolvank --status | --history | --help | -h | --version
// A word that starts with '-' where an option or the table is due, and is none of the
// options, is a usage error, so that a mistyped option never opens a file; `--` makes
// the next word a path whatever it looks like.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tolvank
