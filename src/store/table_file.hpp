#pragma once

// The table's file: opened for a command, and read for the loader.

#include <cstdio>
#include <optional>
#include <string>

#include "core/journal_format.hpp"
#include "core/table_source.hpp"

namespace tolvank {

// Opens the table for reading; a directory counts as a file that cannot be opened.
std::FILE* open_table(const char* name);

// A table being read: the stream, which nothing had read from before and which stays the
// caller's, and the fingerprint of every byte read from it so far, from a file or a pipe
// alike: the table a roll call was taken on is the bytes the loader read.
struct TableFile {
    std::FILE* stream = nullptr;
    Fingerprint fingerprint;
};

// The loader's source of the bytes of `table`: its descriptor read directly, a regular file
// whole, and a stream of no descriptor (fmemopen's) read through stdio.
TableSource table_source(TableFile& table);

// Closes the table's stream once the loader is done with it.
void close_table(TableFile& table);

// For --check: the table's bytes as keep_piece() keeps them, up to its end, an error, or
// where the loader would read no further (and a piece more after a Ctrl-Z that only
// whitespace follows in its piece, for the finding of lines after it). False on a read
// error. Closes the stream.
bool read_table_for_check(std::FILE* table, std::string& bytes);

// For --add: the bytes of the regular file `name`, whole; nothing when it is none or cannot
// be read to its end.
std::optional<std::string> read_whole_table(const char* name);

// For --import: the export's bytes, past kMaxExportBytes by a piece at most, so that the
// import can tell a file that is too large; nothing on a read error. Closes the stream.
std::optional<std::string> read_export(std::FILE* file);

}  // namespace tolvank
