#pragma once

// What a roll call does with the directory's files before the first key.

#include <cstdio>
#include <optional>
#include <string>

#include "roster/rules.hpp"

namespace tolvank {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later lands on one of them and receives the dialogue
// or the messages.
void open_closed_standard_descriptors();

enum class Lock { held, busy, unavailable };

// Locks the current directory for this run: one roll call per directory, since two
// would write one listing. Held until the process ends. A file system without locks
// gives `unavailable`, and the roll call runs without one.
Lock lock_current_directory();

// True when `a` and `b` both exist and are the same file (device and inode), through
// links of either kind.
bool same_file(const char* a, const char* b);

// Keeps the bytes of an earlier listing in kBackupName before the listing is emptied:
// a regular file holding bytes is renamed; a link to one is copied, since the listing
// stays where the link points; anything else is left alone. False when the backup
// could not be made; the listing is then as it was.
bool back_up_listing();

// Opens the table for reading; a directory counts as a file that cannot be opened.
std::FILE* open_table(const char* name);

// The whole of the file `name`; nothing when it cannot be read.
std::optional<std::string> read_whole_file(const char* name);

}  // namespace tolvank
