#pragma once

// The table opened and loaded for a command, and the messages of a start that cannot go on.

#include <cstdint>
#include <optional>
#include <string>

#include "core/roster.hpp"

namespace tolvank {

// Says `message` (a text with one %s) of `name` on standard error, `name` shown as the
// stream takes bytes from outside; returns `status`: the one way a command reports why it
// cannot go on.
int fail_with(const char* message, const char* name, int status);

// Says that the file `name` cannot be opened; returns `status`.
int cannot_open(const char* name, int status);

// Opens and loads the table, saying why when that fails; the exit status then, else
// nothing. With `fingerprint`, also the fingerprint of its bytes for the journal.
std::optional<int> load_table(Roster& roster, const char* table_name, std::uint64_t* fingerprint = nullptr);

}  // namespace tolvank
