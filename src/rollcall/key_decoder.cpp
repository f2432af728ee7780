#include "rollcall/key_decoder.hpp"

#include <array>
#include <optional>

namespace tolvank {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBackspace = 0x08;
// Longer sequences are not keys; they are dropped rather than waited for.
constexpr std::size_t kMaxSequence = 16;

// clang-format off
enum Key : unsigned char {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    home, up, page_up, left, right, end, down, page_down, insert, delete_key, shift_tab,
    no_key,
};
// clang-format on

struct ScanCodes {
    unsigned char plain, shift, ctrl, alt;
};

// The second codes of the PC BIOS, by key.
constexpr std::array<ScanCodes, no_key> kScanCodes{{
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x0F, 0x0F, 0x0F, 0x0F},  // Shift-Tab
}};

// xterm's modifier bits, as in its parameter 1 + bits; Meta counts as Alt.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;

unsigned modifier_bits(unsigned parameter) {
    return parameter >= 2 ? parameter - 1 : 0;
}

// With several modifiers Ctrl counts first, then Alt, then Shift.
unsigned char scan_code(Key key, unsigned modifiers) {
    const ScanCodes& codes = kScanCodes[key];
    if ((modifiers & kCtrl) != 0) {
        return codes.ctrl;
    }
    if ((modifiers & (kAlt | kMeta)) != 0) {
        return codes.alt;
    }
    return (modifiers & kShift) != 0 ? codes.shift : codes.plain;
}

// The keys of ESC [ n ~, by n.
// clang-format off
constexpr std::array<Key, 25> kTildeKeys{
    no_key, home, insert, delete_key, end, page_up, page_down, home, end,  // 0 to 8
    no_key, no_key, f1, f2, f3, f4, f5,                                    // 9 to 15
    no_key, f6, f7, f8, f9, f10,                                           // 16 to 21
    no_key, f11, f12,                                                      // 22 to 24
};
// clang-format on

Key tilde_key(unsigned n) {
    return n < kTildeKeys.size() ? kTildeKeys[n] : no_key;
}

// The keys of a final letter, after ESC [ or ESC O.
Key letter_key(unsigned char letter) {
    switch (letter) {
        case 'A': return up;
        case 'B': return down;
        case 'C': return right;
        case 'D': return left;
        case 'H': return home;
        case 'F': return end;
        case 'P': return f1;
        case 'Q': return f2;
        case 'R': return f3;
        case 'S': return f4;
        default: return no_key;
    }
}

// rxvt sends lower-case letters, without parameters, for modified cursor keys.
Key rxvt_arrow(unsigned char letter) {
    return letter >= 'a' && letter <= 'd' ? letter_key(static_cast<unsigned char>(letter - 'a' + 'A')) : no_key;
}

struct Parameters {
    std::array<unsigned, 2> values{};  // the first two; a missing one is 0
    std::size_t end = 0;               // the index of the byte after them
};

// Reads the parameter bytes (0x30 to 0x3F) from `at`: numbers separated by ';'. After
// any other of them ('<', '?', ':'...) the numbers no longer count.
Parameters read_parameters(std::span<const unsigned char> bytes, std::size_t at) {
    Parameters parameters;
    std::size_t index = 0;
    for (; at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F; ++at) {
        const unsigned char byte = bytes[at];
        if (byte == ';') {
            ++index;
        } else if (byte > '9') {
            index = parameters.values.size();
        } else if (index < parameters.values.size() && parameters.values[index] < 1000) {
            parameters.values[index] = parameters.values[index] * 10 + (byte - '0');
        }
    }
    parameters.end = at;
    return parameters;
}

DecodedKey found(Key key, unsigned modifiers, std::size_t length) {
    if (key == no_key) {
        return {KeyKind::dropped, length, 0};
    }
    return {KeyKind::special, length, scan_code(key, modifiers)};
}

// ESC [ [ A to ESC [ [ E: the Linux console's F1 to F5.
DecodedKey linux_function_key(std::span<const unsigned char> bytes) {
    if (bytes.size() < 4) {
        return {KeyKind::incomplete, bytes.size(), 0};
    }
    const unsigned char letter = bytes[3];
    return found(letter >= 'A' && letter <= 'E' ? static_cast<Key>(f1 + (letter - 'A')) : no_key, 0, 4);
}

// A sequence whose parameters run to `at` and that has no final byte yet: dropped when it
// is too long to be a key, waiting when the bytes end there.
std::optional<DecodedKey> unfinished(std::span<const unsigned char> bytes, std::size_t at) {
    if (at >= kMaxSequence) {
        return DecodedKey{KeyKind::dropped, at, 0};
    }
    if (at == bytes.size()) {
        return DecodedKey{KeyKind::incomplete, at, 0};
    }
    return std::nullopt;
}

DecodedKey control_sequence(std::span<const unsigned char> bytes) {
    if (bytes.size() > 2 && bytes[2] == '[') {
        return linux_function_key(bytes);
    }
    const Parameters parameters = read_parameters(bytes, 2);
    const std::size_t at = parameters.end;
    if (const auto cut = unfinished(bytes, at)) {
        return *cut;
    }
    const unsigned char final_byte = bytes[at];
    const std::size_t length = at + 1;
    const unsigned modifiers = modifier_bits(parameters.values[1]);
    switch (final_byte) {
        case '~': return found(tilde_key(parameters.values[0]), modifiers, length);
        case '^': return found(tilde_key(parameters.values[0]), kCtrl, length);
        case '$': return found(tilde_key(parameters.values[0]), kShift, length);
        case '@': return found(tilde_key(parameters.values[0]), kCtrl | kShift, length);
        case 'Z': return found(shift_tab, kShift, length);
        default: break;
    }
    if (at == 2 && rxvt_arrow(final_byte) != no_key) {
        return found(rxvt_arrow(final_byte), kShift, length);
    }
    if (final_byte < 0x40 || final_byte > 0x7E) {
        return {KeyKind::dropped, at, 0};  // not a sequence after all; that byte is a key
    }
    return found(letter_key(final_byte), modifiers, length);
}

// ESC O and a letter, with a modifier digit from some terminals.
DecodedKey single_shift_sequence(std::span<const unsigned char> bytes) {
    const Parameters parameters = read_parameters(bytes, 2);
    const std::size_t at = parameters.end;
    if (const auto cut = unfinished(bytes, at)) {
        return *cut;
    }
    const unsigned char final_byte = bytes[at];
    if (at == 2 && rxvt_arrow(final_byte) != no_key) {
        return found(rxvt_arrow(final_byte), kCtrl, at + 1);
    }
    if (final_byte < 0x40 || final_byte > 0x7E) {
        return {KeyKind::dropped, at, 0};
    }
    return found(letter_key(final_byte), modifier_bits(parameters.values[0]), at + 1);
}

}  // namespace

DecodedKey decode_key(std::span<const unsigned char> bytes, unsigned char erase) {
    const unsigned char first = bytes[0];
    if (first != kEscape) {
        return {KeyKind::plain, 1, erase != 0 && first == erase ? kBackspace : first};
    }
    if (bytes.size() == 1) {
        return {KeyKind::incomplete, 1, 0};
    }
    if (bytes[1] == '[') {
        return control_sequence(bytes);
    }
    if (bytes[1] == 'O') {
        return single_shift_sequence(bytes);
    }
    return {KeyKind::plain, 1, kEscape};  // no sequence starts so: the Escape key alone
}

}  // namespace tolvank
