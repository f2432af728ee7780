#pragma once

// The bytes of a table made harmless for a terminal: every control byte shown as text a
// person can read, every other byte as it is.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/byte_rules.hpp"

namespace tolvank {

// The length of the control at the start of `bytes`: 1 for a C0 control or DEL, 2 for a
// C1 control in UTF-8 (0xC2 then 0x80 to 0x9F), 0 for anything else.
std::size_t control_length(std::string_view bytes);

// True when `bytes` hold a control that visible() would change.
bool holds_control(std::string_view bytes);

// `bytes` in the notation of `cat -v` for their controls: ^@ to ^_ for C0, ^? for DEL,
// M-BM-^@ to M-BM-^_ for the two bytes of a UTF-8 C1 control. Every other byte, a
// double-byte or UTF-8 name's included, is kept.
std::string visible(std::string_view bytes);

// What a terminal would act on at the start of `bytes`, read from the start of a
// character: control_length()'s controls, a byte 0x80 to 0x9F outside any UTF-8 sequence
// (a C1 control to a terminal of 8-bit codes: 0x9B is CSI), or a bidirectional control in
// UTF-8 (U+202A to U+202E, U+2066 to U+2069), which reorders what follows it on the
// line. Its length in bytes (1, 2 or 3), 0 for anything else.
std::size_t terminal_control_length(std::string_view bytes);

// The length of the character at the start of `bytes` (not empty): a whole UTF-8 sequence,
// else the one byte.
std::size_t character_length(std::string_view bytes);

// True when `bytes` hold a control that on_terminal() would change.
bool holds_terminal_control(std::string_view bytes);

// `bytes` made safe for a terminal: every control that terminal_control_length() finds
// in the notation of `cat -v` (so a lone 0x9B is M-^[ and U+202E is M-bM-^@M-.), every
// other byte as it is.
std::string on_terminal(std::string_view bytes);

}  // namespace tolvank
