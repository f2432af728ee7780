#pragma once

// How this run is shown: decided once from the standard streams and the environment,
// then handed to the dialogue as a plain record; and the hints on standard error.

#include <cstdio>
#include <string>

#include "console/display.hpp"

namespace tolvank {

// What decides how a run is shown. The variables are their values, nullptr when unset.
struct Surroundings {
    bool keys_from_terminal = false;    // standard input
    bool output_to_terminal = false;    // standard output
    bool messages_to_terminal = false;  // standard error
    const char* no_color = nullptr;     // NO_COLOR: set and not empty, no highlight
    const char* term = nullptr;         // TERM: unset, empty or "dumb", no highlight
    const char* hints = nullptr;        // TOLVANK_HINTS: "0", no hints
};

// How a run is shown in `around`: controls spelt out and the highlight only for a terminal on
// standard output, the hints only for one on standard error, those about keys only when
// the keys come from a terminal too.
Display display_for(const Surroundings& around);

// The surroundings of this process, with `keys`, `out` and `messages` as its standard
// input, output and error.
Surroundings surroundings_of(int keys, int out, int messages);

// How this process's own standard streams show a run.
Display this_display();

// Writes `hint` (one line) on standard error when `wanted`; when `out` is given, what
// waits in it is written first, so that the hint follows the dialogue it is about.
void give_hint(bool wanted, const char* hint, std::FILE* out = nullptr);

// The hint after an abnormal table: the command that shows why, for the table `name`.
void give_check_hint(const Display& display, const char* name);

// The table `name` as the last argument of a shell command line: as it is when it holds
// only bytes that no shell treats specially, else in single quotes; after "-- " when it
// starts with '-', so that no option is read from it.
std::string table_argument(const char* name);

}  // namespace tolvank
