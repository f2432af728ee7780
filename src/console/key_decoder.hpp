#pragma once

// The bytes a terminal sends for one key, decoded into the key's code or a special key's
// scan code; no input is read here.

#include <cstddef>
#include <span>

namespace tolvank {

enum class KeyKind {
    plain,       // an ordinary key: `code`
    special,     // a function or cursor key: 0, then `code`, its PC scan code
    dropped,     // a complete sequence of no known key: `length` bytes to skip
    incomplete,  // the start of a sequence: wait a moment for the rest
};

struct DecodedKey {
    KeyKind kind;
    std::size_t length;  // bytes taken from the input
    unsigned char code;
};

// Decodes the first key of the bytes a terminal sent, which must not be empty. `erase`
// is the terminal's erase character, which comes back as Backspace (8) as on the PC.
DecodedKey decode_key(std::span<const unsigned char> bytes, unsigned char erase);

}  // namespace tolvank
