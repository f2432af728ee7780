#pragma once

// What a check keeps of a table as it reads it: no more than the loader would need to
// judge it, so that an endless table, or an endless line, holds no endless memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvank {

// Blank lines after the last line with fields kept at most, one byte each; those past it
// are dropped (the loader skips them, and they cannot change its verdict, though a line
// with fields after them then shows its line number less the dropped ones).
constexpr std::size_t kMostBlankLinesKept = std::size_t{1} << 20;

// The state of the line being read. Invariants: `line_start` <= the kept bytes' size;
// `lines_with_fields` counts the kept lines that hold a field.
struct TableReading {
    std::size_t line_start = 0;   // where the line being read starts in the kept bytes
    std::size_t line_length = 0;  // its text so far, without carriage returns
    bool line_blank = true;       // no field byte in it yet
    bool line_cut = false;        // past its zero byte: not kept
    std::size_t lines_with_fields = 0;
    std::size_t blank_run = 0;      // blank lines since the last line with fields
    std::size_t blank_dropped = 0;  // blank lines dropped
    bool started = false;           // the first piece has come
    bool finished = false;          // a Ctrl-Z, or more lines than the loader takes
};

// Keeps what the loader needs of the next piece of the table in `bytes`: the first piece
// whole (the signs of another format are looked for there), then each line's text up to
// its zero byte, and blank lines up to the bound above. Returns false once the loader
// would read no further: after a Ctrl-Z, one byte past the longest line, or at the line
// with fields past the most entries.
bool keep_piece(TableReading& reading, std::string& bytes, std::string_view piece);

}  // namespace tolvank
