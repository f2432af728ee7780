#pragma once

// The table's file: opened for a command, and read for the loader.

#include <cstdio>

#include "core/table_source.hpp"

namespace tolvank {

// Opens the table for reading; a directory counts as a file that cannot be opened.
std::FILE* open_table(const char* name);

// The loader's source of the bytes of `table`, a stream nothing has read from yet, which
// stays open and the caller's: its descriptor read directly, a regular file whole, and a
// stream of no descriptor (fmemopen's) read through stdio.
TableSource table_source(std::FILE* table);

}  // namespace tolvank
