#pragma once

// What a person reading the dialogue on a terminal gets beyond its bytes. Decided once,
// where the program starts, and handed to the view as it is: the core never needs it.

namespace tolvank {

// How the dialogue and the hints are shown. All false, the default, is the plain bytes,
// as files and pipes get them.
// Invariants: `highlights` and `erases` only with `shows_controls`, since they are for a
// terminal on standard output; `key_hints` only with `hints`.
struct Display {
    bool shows_controls = false;  // control bytes of IDs, names and the search text spelt out (cat -v)
    bool highlights = false;      // the part of each listed ID that the search text matched stands out
    bool erases = false;          // ECMA-48's codes are understood: a line's rest is erased by one
    bool hints = false;           // one-line hints on standard error
    bool key_hints = false;       // the hints about keys too: the keys come from a terminal
};

// The codes of ECMA-48 around the part of an ID that the search text matched: reverse
// video on, then off again, leaving every other attribute of the terminal as it was.
inline constexpr const char* kHighlightOn = "\x1b[7m";
inline constexpr const char* kHighlightOff = "\x1b[27m";

}  // namespace tolvank
