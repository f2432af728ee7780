// The key decoder: a pure function from the bytes a terminal sends to one key.
#include "console/key_decoder.hpp"

#include <array>

namespace tolvank {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kControlSequence = '[';  // ESC [, CSI
constexpr unsigned char kSingleShift = 'O';      // ESC O, SS3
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

// Where a sequence ends, found before anything is made of its bytes. After the introducer
// come ECMA-48's parameter bytes, then intermediate bytes, then one final byte.
enum class ByteClass { parameter, intermediate, final_byte, other };

ByteClass byte_class(unsigned char byte) {
    if (byte >= 0x30 && byte <= 0x3F) {
        return ByteClass::parameter;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        return ByteClass::intermediate;
    }
    return byte >= 0x40 && byte <= 0x7E ? ByteClass::final_byte : ByteClass::other;
}

enum class State {
    opened,      // just after the introducer
    parameters,  // among the parameter bytes
    linux_key,   // after ESC [ [: the next byte, whatever it is, ends the sequence
    overlong,    // kMaxSequence bytes and no final byte: no key, dropped where its parameters end
    complete,    // the byte taken was the final byte
    cut,         // the byte seen cannot continue the sequence, which ends before it
};

// No key has intermediate bytes, but rxvt ends its shifted keys after ESC [ with '$'; any
// other byte that is neither a parameter nor a final byte cuts the sequence short.
State next_from_parameters(unsigned char introducer, std::size_t at, unsigned char byte) {
    switch (byte_class(byte)) {
        case ByteClass::parameter: return at + 1 < kMaxSequence ? State::parameters : State::overlong;
        case ByteClass::intermediate:
            return introducer == kControlSequence && byte == '$' ? State::complete : State::cut;
        case ByteClass::final_byte: return State::complete;
        case ByteClass::other: break;
    }
    return State::cut;
}

// The state after the byte at `at`.
State next_state(State state, unsigned char introducer, std::size_t at, unsigned char byte) {
    switch (state) {
        case State::opened:
            if (introducer == kControlSequence && byte == '[') {
                return State::linux_key;
            }
            return next_from_parameters(introducer, at, byte);
        case State::parameters: return next_from_parameters(introducer, at, byte);
        case State::linux_key: return State::complete;
        case State::overlong: return byte_class(byte) == ByteClass::parameter ? State::overlong : State::cut;
        case State::complete:
        case State::cut: break;  // the sequence has ended; nothing follows
    }
    return state;
}

struct SequenceEnd {
    State state;         // complete, cut, or where the bytes ran out
    std::size_t length;  // complete: up to the final byte; otherwise the bytes before the cut
};

// Runs the machine from the byte after the introducer. An overlong sequence ends with the
// bytes at hand too: it is dropped rather than waited for.
SequenceEnd find_end(std::span<const unsigned char> bytes) {
    State state = State::opened;
    for (std::size_t at = 2; at < bytes.size(); ++at) {
        state = next_state(state, bytes[1], at, bytes[at]);
        if (state == State::complete) {
            return {state, at + 1};
        }
        if (state == State::cut) {
            return {state, at};
        }
    }
    return {state == State::overlong ? State::cut : state, bytes.size()};
}

// The key a complete sequence names, with the modifiers it was pressed with.
struct KeyPress {
    Key key;
    unsigned modifiers;
};

// The first two numbers of the parameter bytes, separated by ';'; a missing one is 0. After
// any other parameter byte ('<', '?', ':'...) the numbers no longer count.
std::array<unsigned, 2> read_numbers(std::span<const unsigned char> parameters) {
    std::array<unsigned, 2> numbers{};
    std::size_t index = 0;
    for (const unsigned char byte : parameters) {
        if (byte == ';') {
            ++index;
        } else if (byte > '9') {
            index = numbers.size();
        } else if (index < numbers.size() && numbers[index] < 1000) {
            numbers[index] = numbers[index] * 10 + (byte - '0');
        }
    }
    return numbers;
}

// The bytes between the introducer and the final byte of a complete sequence.
std::span<const unsigned char> parameters_of(std::span<const unsigned char> sequence) {
    return sequence.subspan(2, sequence.size() - 3);
}

// rxvt sends lower-case letters, without parameters, for modified cursor keys.
Key rxvt_arrow(std::span<const unsigned char> sequence) {
    const unsigned char letter = sequence.back();
    if (sequence.size() != 3 || letter < 'a' || letter > 'd') {
        return no_key;
    }
    return letter_key(static_cast<unsigned char>(letter - 'a' + 'A'));
}

// ESC [ [ A to ESC [ [ E: the Linux console's F1 to F5.
Key linux_function_key(unsigned char letter) {
    return letter >= 'A' && letter <= 'E' ? static_cast<Key>(f1 + (letter - 'A')) : no_key;
}

KeyPress control_sequence_key(std::span<const unsigned char> sequence) {
    if (sequence[2] == '[') {
        return {linux_function_key(sequence[3]), 0};
    }
    const std::array<unsigned, 2> numbers = read_numbers(parameters_of(sequence));
    const unsigned char final_byte = sequence.back();
    switch (final_byte) {
        case '~': return {tilde_key(numbers[0]), modifier_bits(numbers[1])};
        case '^': return {tilde_key(numbers[0]), kCtrl};
        case '$': return {tilde_key(numbers[0]), kShift};
        case '@': return {tilde_key(numbers[0]), kCtrl | kShift};
        case 'Z': return {shift_tab, kShift};
        default: break;
    }
    if (const Key arrow = rxvt_arrow(sequence); arrow != no_key) {
        return {arrow, kShift};
    }
    return {letter_key(final_byte), modifier_bits(numbers[1])};
}

// ESC O and a letter, with a modifier digit from some terminals.
KeyPress single_shift_key(std::span<const unsigned char> sequence) {
    if (const Key arrow = rxvt_arrow(sequence); arrow != no_key) {
        return {arrow, kCtrl};
    }
    const std::array<unsigned, 2> numbers = read_numbers(parameters_of(sequence));
    return {letter_key(sequence.back()), modifier_bits(numbers[0])};
}

// A special key, or a sequence of no known key to drop.
DecodedKey special_or_dropped(KeyPress press, std::size_t length) {
    if (press.key == no_key) {
        return {KeyKind::dropped, length, 0};
    }
    return {KeyKind::special, length, scan_code(press.key, press.modifiers)};
}

// A sequence from ESC [ or ESC O: where it ends first, then what its bytes name.
DecodedKey decode_sequence(std::span<const unsigned char> bytes) {
    const SequenceEnd end = find_end(bytes);
    if (end.state == State::cut) {
        return {KeyKind::dropped, end.length, 0};  // not a key; a byte that cut it is one
    }
    if (end.state != State::complete) {
        return {KeyKind::incomplete, end.length, 0};
    }
    const std::span<const unsigned char> sequence = bytes.first(end.length);
    const bool control = bytes[1] == kControlSequence;
    return special_or_dropped(control ? control_sequence_key(sequence) : single_shift_key(sequence), end.length);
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
    if (bytes[1] == kControlSequence || bytes[1] == kSingleShift) {
        return decode_sequence(bytes);
    }
    return {KeyKind::plain, 1, kEscape};  // no sequence starts so: the Escape key alone
}

}  // namespace tolvank
