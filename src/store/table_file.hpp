#pragma once

// The table's file: opened for a command, and read for the loader.

#include <cstdio>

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

}  // namespace tolvank
