#pragma once

// The rows of a spreadsheet's export as libcsv reads them, kept in little memory, and
// what a cell is as a field of the table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules.hpp"

namespace tolvank {

// The columns of a row that are kept: as many as a spreadsheet has (LibreOffice's and
// Excel's 16384), so that a row of millions of cells takes no more memory than one of
// the widest sheet. Those after them are counted in the row's width, and read as empty.
inline constexpr std::size_t kColumnsKept = 16384;
// The first rows that are not empty, where a header row and the titles above it are
// looked for.
inline constexpr std::size_t kHeaderSearchRows = 10;
// The rows kept: those of a table of the most people, each with an empty row after it,
// under as many titles as are looked for. An export of more holds more than a table can.
inline constexpr std::size_t kRowsKept = 2 * kMaxEntries + kHeaderSearchRows;

// A cell of a row that is not empty: its column, from 0, and where its bytes end in
// the row's text.
struct FilledCell {
    std::uint32_t column = 0;
    std::uint32_t end = 0;
};

// A row of the export as libcsv read it: its cells unquoted. Only the cells that are not
// empty are kept, one after another in one text, so that a row of many empty cells
// takes no memory for them. Invariants: `filled` is in the order of the columns, each
// below `width` and kColumnsKept; filled[i]'s bytes run in `text` from the end of the
// one before it (0 for the first) to its `end`, and are never none. An export holds at
// most kMaxExportBytes, so every column and offset fits in 32 bits.
struct CsvRow {
    std::size_t number = 0;  // from 1, empty rows counted
    std::size_t width = 0;   // its cells, the empty ones too
    std::string text;
    std::vector<FilledCell> filled;
    bool filled_past = false;  // a cell past kColumnsKept holds more than whitespace
};

// The export's rows, up to the end or to the row whose quoting breaks (`broken_row`, 0
// for none): libcsv reads nothing after it. Rows past kRowsKept are read but not kept,
// and the first of them that is not empty is `dropped_row`.
struct CsvRows {
    std::vector<CsvRow> rows;
    std::size_t seen = 0;  // the rows read, kept or not
    std::size_t broken_row = 0;
    std::size_t dropped_row = 0;
    bool never_closes = false;  // broken by a double quote that the export never closes
};

// The rows of `text`, quoted as RFC 4180 has it: a cell in double quotes may hold the
// separator, line breaks and doubled double quotes. Strictly, so that a stray quote is
// found rather than guessed at. Throws std::bad_alloc when libcsv runs out of memory.
CsvRows read_rows(std::string_view text, char separator);

// The bytes of the row's `index`-th filled cell.
std::string_view filled_text(const CsvRow& row, std::size_t index);

// The bytes of the row's cell in `column`, from 0; none for an empty cell or one past
// the row's end.
std::string_view cell_of(const CsvRow& row, std::size_t column);

// A cell as a field of the table: without the whitespace around it, each run of
// whitespace inside it one _, and without the zero-width U+FEFF that joined files leave
// (the roll call would take one at the start of the table for a byte order mark).
std::string joined_words(std::string_view cell);

// True when the cell, or every cell of the row, holds whitespace alone or nothing.
bool is_blank(std::string_view cell);
bool is_blank_row(const CsvRow& row);

// The cells of a row that hold more than whitespace.
std::size_t filled_cells(const CsvRow& row);

}  // namespace tolvank
