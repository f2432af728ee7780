/*
 * Checks the key decoder by feeding it byte strings as a terminal would send them and comparing
 * the codes that come out. A helper calls the decoder again and again on what is left of the
 * string and flattens the results into one list of integers. A shared table of escape sequences
 * drives two tests, one on whole sequences and one on their beginnings. A third test covers
 * ordinary bytes, the erase character and input that forms no known key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.hpp"

namespace tolvank {
namespace {

// Negative, so it cannot be mistaken for a byte value or for a scan code in the tables below.
constexpr int kWaits = -1;  // the bytes end inside a sequence
constexpr unsigned char kDel = 0x7F;

// The codes read_key would give for `bytes`, as one read from a terminal.
std::vector<int> decode_all(std::string_view bytes, unsigned char erase = kDel) {
    std::vector<int> codes;
    // The bytes are viewed as unsigned so that 0x82 is compared as 0x82 and not as a negative
    // char. The span copies nothing and is valid only as long as the caller's string.
    std::span<const unsigned char> rest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    while (!rest.empty()) {
        const DecodedKey key = decode_key(rest, erase);
        // An incomplete result ends the decoding: the marker is then the last code, and the key's
        // length is not used.
        if (key.kind == KeyKind::incomplete) {
            codes.push_back(kWaits);
            break;
        }
        if (key.kind == KeyKind::special) {
            // The zero tells a special key from an ordinary one: cursor up gives 0, 0x48, while
            // 0x48 alone would be the letter H. The scan code itself is added by the next
            // condition.
            codes.push_back(0);
        }
        if (key.kind != KeyKind::dropped) {
            codes.push_back(key.code);
        }
        // Progress depends on this: a length of zero would leave the same bytes to be decoded
        // again.
        EXPECT_GT(key.length, 0U);
        rest = rest.subspan(key.length);
    }
    return codes;
}

// A row must hold exactly one whole sequence, none of whose shorter beginnings is a key by itself,
// since both tests below run over every row.
struct Sequence {
    const char* bytes;
    int scan_code;
};

// One row for every form a terminal sends, with the PC scan code that must come of it.
const Sequence kSequences[] = {
    // Cursor keys, CSI and SS3.
    {"\x1b[A", 0x48},
    {"\x1bOA", 0x48},
    {"\x1b[B", 0x50},
    {"\x1bOB", 0x50},
    {"\x1b[C", 0x4D},
    {"\x1bOC", 0x4D},
    {"\x1b[D", 0x4B},
    {"\x1bOD", 0x4B},
    // Home and End in all their forms.
    {"\x1b[H", 0x47},
    {"\x1bOH", 0x47},
    {"\x1b[1~", 0x47},
    {"\x1b[7~", 0x47},
    {"\x1b[F", 0x4F},
    {"\x1bOF", 0x4F},
    {"\x1b[4~", 0x4F},
    {"\x1b[8~", 0x4F},
    {"\x1b[2~", 0x52},
    {"\x1b[3~", 0x53},
    {"\x1b[5~", 0x49},
    {"\x1b[6~", 0x51},
    // Function keys: SS3 P to S, the ~ forms, the Linux console's ESC [ [.
    {"\x1bOP", 0x3B},
    {"\x1bOQ", 0x3C},
    {"\x1bOR", 0x3D},
    {"\x1bOS", 0x3E},
    {"\x1b[11~", 0x3B},
    {"\x1b[12~", 0x3C},
    {"\x1b[13~", 0x3D},
    {"\x1b[14~", 0x3E},
    {"\x1b[15~", 0x3F},
    {"\x1b[17~", 0x40},
    {"\x1b[18~", 0x41},
    {"\x1b[19~", 0x42},
    {"\x1b[20~", 0x43},
    {"\x1b[21~", 0x44},
    {"\x1b[23~", 0x85},
    {"\x1b[24~", 0x86},
    {"\x1b[[A", 0x3B},
    {"\x1b[[B", 0x3C},
    {"\x1b[[C", 0x3D},
    {"\x1b[[D", 0x3E},
    {"\x1b[[E", 0x3F},
    // Shift: function keys change, the others do not.
    {"\x1b[1;2P", 0x54},
    {"\x1b[1;2S", 0x57},
    {"\x1b[15;2~", 0x58},
    {"\x1b[21;2~", 0x5D},
    {"\x1b[23;2~", 0x87},
    {"\x1b[24;2~", 0x88},
    {"\x1bO2P", 0x54},
    {"\x1b[1;2A", 0x48},
    {"\x1b[1;2H", 0x47},
    {"\x1b[2;2~", 0x52},
    {"\x1b[6;2~", 0x51},
    {"\x1b[Z", 0x0F},
    // Ctrl.
    {"\x1b[1;5P", 0x5E},
    {"\x1b[15;5~", 0x62},
    {"\x1b[21;5~", 0x67},
    {"\x1b[23;5~", 0x89},
    {"\x1b[24;5~", 0x8A},
    {"\x1b[1;5H", 0x77},
    {"\x1b[1;5A", 0x8D},
    {"\x1b[5;5~", 0x84},
    {"\x1b[1;5D", 0x73},
    {"\x1b[1;5C", 0x74},
    {"\x1b[1;5F", 0x75},
    {"\x1b[1;5B", 0x91},
    {"\x1b[6;5~", 0x76},
    {"\x1b[2;5~", 0x92},
    {"\x1b[3;5~", 0x93},
    // Alt.
    {"\x1b[1;3P", 0x68},
    {"\x1b[15;3~", 0x6C},
    {"\x1b[21;3~", 0x71},
    {"\x1b[23;3~", 0x8B},
    {"\x1b[24;3~", 0x8C},
    {"\x1b[1;3H", 0x97},
    {"\x1b[1;3A", 0x98},
    {"\x1b[5;3~", 0x99},
    {"\x1b[1;3D", 0x9B},
    {"\x1b[1;3C", 0x9D},
    {"\x1b[1;3F", 0x9F},
    {"\x1b[1;3B", 0xA0},
    {"\x1b[6;3~", 0xA1},
    {"\x1b[2;3~", 0xA2},
    {"\x1b[3;3~", 0xA3},
    // Several modifiers: Ctrl first, then Alt, then Shift.
    {"\x1b[1;8A", 0x8D},
    {"\x1b[1;6P", 0x5E},
    {"\x1b[1;4P", 0x68},
    {"\x1b[3;7~", 0x93},
    // rxvt's forms.
    {"\x1b[2^", 0x92},
    {"\x1b[3$", 0x53},
    {"\x1b[a", 0x48},
    {"\x1bOd", 0x73},
};

TEST(KeyDecoder, SpecialKeysComeBackAsZeroAndTheirScanCode) {
    for (const Sequence& sequence : kSequences) {
        // The message skips the ESC byte, so that a failure prints readable text and does not send
        // the sequence to the terminal.
        EXPECT_EQ(decode_all(sequence.bytes), (std::vector<int>{0, sequence.scan_code})) << sequence.bytes + 1;
    }
}

TEST(KeyDecoder, EveryPartOfASequenceWaitsForTheRest) {
    for (const Sequence& sequence : kSequences) {
        const std::string bytes = sequence.bytes;
        // Stops one byte short of the whole: ESC [ A is tried as ESC and as ESC [, and each must
        // give the waiting marker alone, with no key before it.
        for (std::size_t length = 1; length < bytes.size(); ++length) {
            EXPECT_EQ(decode_all(bytes.substr(0, length)), std::vector<int>{kWaits}) << bytes.substr(1, length - 1);
        }
    }
}

TEST(KeyDecoder, OtherBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> codes;
        // Rows that leave this out are decoded with DEL as the erase character. With 0x08 in its
        // place, or 0 for none, a 0x7F byte comes back unchanged.
        unsigned char erase = kDel;
    };
    // Dropped sequences leave no code at all, yet the bytes after them must survive. In the last
    // row none of the thirty digits comes back, and the A that follows is an ordinary letter, not
    // the end of a cursor key.
    const Case cases[] = {
        {"ordinary keys", "a+ \r\x03", {'a', '+', ' ', '\r', 0x03}},
        {"bytes above 0x7F", "\x82\xA0\xFF", {0x82, 0xA0, 0xFF}},
        {"the erase character is Backspace", "\x7f", {0x08}},
        {"so is Ctrl-H", "\x08", {0x08}},
        {"a terminal whose erase is Ctrl-H", "\x08\x7f", {0x08, 0x7F}, 0x08},
        {"no erase character", "\x7f", {0x7F}, 0},
        {"Escape then a letter", "\x1bx", {0x1B, 'x'}},
        {"Escape then Escape and a cursor key", "\x1b\x1b[A", {0x1B, 0, 0x48}},
        {"keys after a sequence", "\x1b[Ax\x1bOP", {0, 0x48, 'x', 0, 0x3B}},
        {"unknown sequences are dropped whole", "\x1b[200~x\x1b[E\x1bOM\x1b[?1;2cy\x1b[27;5;13~z", {'x', 'y', 'z'}},
        {"unknown Linux console keys too", "\x1b[[Zq", {'q'}},
        {"a control byte ends a sequence and is a key", "\x1b[1\x03", {0x03}},
        {"an over-long sequence is not waited for", "\x1b[" + std::string(30, '1') + "A", {'A'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_all(c.bytes, c.erase), c.codes) << c.what;
    }
}

}  // namespace
}  // namespace tolvank
