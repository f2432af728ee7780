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

}  // namespace tolvank
