#pragma once

// A spreadsheet's CSV export made into a table: its character set and separator found
// from its bytes, its header row recognised under any titles, one entry per row of an ID and a name, and
// everything that would lose a person or spoil the roll call said with its row.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvank {

enum class Severity {
    error,    // the table is not written
    warning,  // the table is written, but the roll call will meet this
    note,     // how the export was read
};

// One thing said about the export. `row` counts its rows from 1 as a spreadsheet numbers
// them, empty rows too, a row with line breaks inside a quoted cell once; 0 stands for
// the export as a whole.
struct ImportFinding {
    std::size_t row = 0;
    Severity severity = Severity::error;
    std::string text;
};

// What the import made of an export. Invariants: `refused` exactly when some finding is
// an error, and then `table` is empty; otherwise `table` holds `entries` lines of an ID,
// a tab and a name, each ending in LF, in the export's order, UTF-8, every ID unique,
// no field empty or holding whitespace, a zero byte or a Ctrl-Z.
struct Import {
    std::string table;
    std::vector<ImportFinding> findings;  // by row, those of the export as a whole first
    std::size_t entries = 0;
    bool header = false;                // a row among the first heads the columns, under any titles
    std::vector<std::string> headings;  // then its cells of the ID's and the name's columns
    char separator = 0;                 // ',', ';' or '\t'; 0 when none was found
    bool refused = false;
};

// What the import is asked to do beyond reading the export.
struct ImportChoices {
    bool pad_ids = false;                     // every ID of digits alone given zeros in front, to the longest's length
    std::string_view export_name = "EXPORT";  // the export's path, for the command a finding gives
};

// Makes a table of the bytes of a CSV export. `columns` are the ID's column, then the
// name's (several are joined with _), each a number from 1 or a header cell's text,
// letter case and spacing aside; none for the first two columns.
Import import_export(std::string_view bytes, std::span<const char* const> columns, ImportChoices choices = {});

}  // namespace tolvank
