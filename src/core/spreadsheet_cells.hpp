#pragma once

// The cells of the report as spreadsheets read them: always valid UTF-8, whatever bytes
// the table holds, and never a formula, whatever an ID, a name or a desk starts with. The
// CSV report and the workbook both take their cells from here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvank {

// The length of the well-formed UTF-8 sequence of two bytes or more at the start of
// `bytes` (no overlong form, no surrogate, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8_sequence_length(std::string_view bytes);

// `bytes` as valid UTF-8 that gives the bytes back: each byte that is no part of
// well-formed UTF-8 is written \xHH (two upper-case hexadecimal digits), and a backslash
// that a lower-case x follows is written \x5C, so that reading every \xHH as its byte
// undoes it. Every other byte, and so every UTF-8 text without "\x", stays as it is.
std::string utf8_cell_text(std::string_view bytes);

// True when a spreadsheet may take a cell that starts like `cell` for a formula or a
// command: it starts with =, +, -, @, a tab or a carriage return.
bool may_read_as_formula(std::string_view cell);

// One CSV field of the report (RFC 4180) for `bytes`: made valid UTF-8 as utf8_cell_text()
// makes it; a text that may read as a formula gets a ' first, which makes spreadsheets
// take it as text; quoted, its quotes doubled, when it holds a comma, a quote or a line
// break or got that '.
std::string report_csv_field(std::string_view bytes);

// The report's headings, from its CSV header row: No., ID, Name, Present, Marked at, Desk.
std::vector<std::string_view> report_headings();

// How many columns of a plain font a UTF-8 text takes: one a code point, two for the wide
// ones of East Asian scripts (Han, kana, Hangul, full-width forms) and emoji, one a byte of
// no sequence.
std::size_t shown_width(std::string_view text);

}  // namespace tolvank
