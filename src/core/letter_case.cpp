// Unicode's simple case folding over the scripts of class lists, and the text a heading
// is compared by.
#include "core/letter_case.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/byte_rules.hpp"

namespace tolvank {

namespace {

// The code points from `first` to `last`, every `stride`-th of them, fold to themselves
// plus `shift`. Made from Unicode 14's case mappings (a letter's lower case of its upper
// case, where each is one letter); sorted, and no two ranges overlap.
struct FoldRange {
    // Both ends are inclusive. fold_letter() searches the table by `first` alone, so a new range
    // must go in at its sorted place.
    char32_t first;
    char32_t last;
    // With 2, capitals and small letters alternate: in the range from 0x0100 to 0x012E, 0x0100
    // folds to 0x0101, while 0x0101 lies between two strides and stays as it is.
    std::uint8_t stride;
    // Signed, since some small letters lie below their capitals: 0x0178 with -121 gives 0x00FF.
    std::int32_t shift;
};

// clang-format off
constexpr FoldRange kFoldRanges[] = {
    {0x0041, 0x005A, 1, 32},
    {0x00B5, 0x00B5, 1, 775},
    {0x00C0, 0x00D6, 1, 32},
    {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1},
    {0x0130, 0x0130, 1, -199},
    {0x0131, 0x0131, 1, -200},
    {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},
    {0x017F, 0x017F, 1, -268},
    {0x0181, 0x0181, 1, 210},
    {0x0182, 0x0184, 2, 1},
    {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 1, 205},
    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 1, 79},
    {0x018F, 0x018F, 1, 202},
    {0x0190, 0x0190, 1, 203},
    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 1, 205},
    {0x0194, 0x0194, 1, 207},
    {0x0196, 0x0196, 1, 211},
    {0x0197, 0x0197, 1, 209},
    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211},
    {0x019D, 0x019D, 1, 213},
    {0x019F, 0x019F, 1, 214},
    {0x01A0, 0x01A4, 2, 1},
    {0x01A6, 0x01A6, 1, 218},
    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 1, 218},
    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 1, 218},
    {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 1, 217},
    {0x01B3, 0x01B5, 2, 1},
    {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 1, 2},
    {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 1, 2},
    {0x01C8, 0x01C8, 1, 1},
    {0x01CA, 0x01CA, 1, 2},
    {0x01CB, 0x01DB, 2, 1},
    {0x01DE, 0x01EE, 2, 1},
    {0x01F1, 0x01F1, 1, 2},
    {0x01F2, 0x01F4, 2, 1},
    {0x01F6, 0x01F6, 1, -97},
    {0x01F7, 0x01F7, 1, -56},
    {0x01F8, 0x021E, 2, 1},
    {0x0220, 0x0220, 1, -130},
    {0x0222, 0x0232, 2, 1},
    {0x023A, 0x023A, 1, 10795},
    {0x023B, 0x023B, 1, 1},
    {0x023D, 0x023D, 1, -163},
    {0x023E, 0x023E, 1, 10792},
    {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, 1, -195},
    {0x0244, 0x0244, 1, 69},
    {0x0245, 0x0245, 1, 71},
    {0x0246, 0x024E, 2, 1},
    {0x0345, 0x0345, 1, 116},
    {0x0370, 0x0372, 2, 1},
    {0x0376, 0x0376, 1, 1},
    {0x037F, 0x037F, 1, 116},
    {0x0386, 0x0386, 1, 38},
    {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},
    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},
    {0x03A3, 0x03AB, 1, 32},
    {0x03C2, 0x03C2, 1, 1},
    {0x03CF, 0x03CF, 1, 8},
    {0x03D0, 0x03D0, 1, -30},
    {0x03D1, 0x03D1, 1, -25},
    {0x03D5, 0x03D5, 1, -15},
    {0x03D6, 0x03D6, 1, -22},
    {0x03D8, 0x03EE, 2, 1},
    {0x03F0, 0x03F0, 1, -54},
    {0x03F1, 0x03F1, 1, -48},
    {0x03F4, 0x03F4, 1, -60},
    {0x03F5, 0x03F5, 1, -64},
    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, 1, -7},
    {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, 1, -130},
    {0x0400, 0x040F, 1, 80},
    {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1},
    {0x04C0, 0x04C0, 1, 15},
    {0x04C1, 0x04CD, 2, 1},
    {0x04D0, 0x052E, 2, 1},
    {0x0531, 0x0556, 1, 48},
    {0x1E00, 0x1E94, 2, 1},
    {0x1E9B, 0x1E9B, 1, -58},
    {0x1E9E, 0x1E9E, 1, -7615},
    {0x1EA0, 0x1EFE, 2, 1},
    {0x1F08, 0x1F0F, 1, -8},
    {0x1F18, 0x1F1D, 1, -8},
    {0x1F28, 0x1F2F, 1, -8},
    {0x1F38, 0x1F3F, 1, -8},
    {0x1F48, 0x1F4D, 1, -8},
    {0x1F59, 0x1F5F, 2, -8},
    {0x1F68, 0x1F6F, 1, -8},
    {0x1F88, 0x1F8F, 1, -8},
    {0x1F98, 0x1F9F, 1, -8},
    {0x1FA8, 0x1FAF, 1, -8},
    {0x1FB8, 0x1FB9, 1, -8},
    {0x1FBA, 0x1FBB, 1, -74},
    {0x1FBC, 0x1FBC, 1, -9},
    {0x1FBE, 0x1FBE, 1, -7173},
    {0x1FC8, 0x1FCB, 1, -86},
    {0x1FCC, 0x1FCC, 1, -9},
    {0x1FD8, 0x1FD9, 1, -8},
    {0x1FDA, 0x1FDB, 1, -100},
    {0x1FE8, 0x1FE9, 1, -8},
    {0x1FEA, 0x1FEB, 1, -112},
    {0x1FEC, 0x1FEC, 1, -7},
    {0x1FF8, 0x1FF9, 1, -128},
    {0x1FFA, 0x1FFB, 1, -126},
    {0x1FFC, 0x1FFC, 1, -9},
    {0x2126, 0x2126, 1, -7517},
    {0x212A, 0x212A, 1, -8383},
    {0x212B, 0x212B, 1, -8262},
    {0x2132, 0x2132, 1, 28},
    {0xFF21, 0xFF3A, 1, 32},
};
// clang-format on

// One code point read from the start of some UTF-8, and its bytes; a byte that starts no
// well-formed sequence is read alone, as itself.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
    // When false, `value` is a raw byte and not a code point, so it must be tested before `value`
    // is: a lone byte 0xE9 is not U+00E9.
    bool decoded = false;
};

// `bytes` must not be empty, as the first byte is read unchecked. Each failure returns `point` as
// first set, one byte long, so a caller that steps by `length` moves on and reads the following
// byte afresh.
CodePoint read_code_point(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    CodePoint point{lead, 1, lead < 0x80};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A length of 1 at this point means a continuation byte, 0x80 to 0xBF, with no lead before it.
    // The size test keeps the loop below inside `bytes` when a sequence is cut off at the end.
    if (point.decoded || length == 1 || length > bytes.size()) {
        return point;
    }
    // The mask drops the length bits of the lead: two bytes keep five bits, three keep four, four
    // keep three. For 0xC3 0x89 the lead leaves 3, and (3 << 6) | 9 is 0xC9.
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t at = 1; at < length; ++at) {
        const auto next = static_cast<unsigned char>(bytes[at]);
        // Only the lead is given up here, so in 0xC3 followed by 'A' the 'A' is still read as a
        // letter of its own.
        if ((next & 0xC0u) != 0x80u) {
            return point;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    // The least value of each length: below it the form is overlong.
    constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
    // 0xC0 0xAF would come to 0x2F, below the 0x80 that two bytes must reach, so it is not taken
    // for a slash. `length` is at least 2 here, so the first two entries of the table are never
    // used.
    if (value < kLeast[length] || value > 0x10FFFF) {
        return point;
    }
    return {value, length, true};
}

// The shortest form is chosen by the same limits that read_code_point() checks: 0xE9 is below
// 0x800 and becomes 0xC3 0xA9.
void append_utf8(std::string& to, char32_t value) {
    const auto byte = [&](char32_t bits) { to += static_cast<char>(static_cast<unsigned char>(bits)); };
    if (value < 0x80) {
        byte(value);
    } else if (value < 0x800) {
        byte(0xC0 | (value >> 6));
        byte(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        byte(0xE0 | (value >> 12));
        byte(0x80 | ((value >> 6) & 0x3F));
        byte(0x80 | (value & 0x3F));
    } else {
        byte(0xF0 | (value >> 18));
        byte(0x80 | ((value >> 12) & 0x3F));
        byte(0x80 | ((value >> 6) & 0x3F));
        byte(0x80 | (value & 0x3F));
    }
}

// The spaces of Unicode that a spreadsheet may leave in a heading: the no-break spaces,
// the Ogham space mark, the typographic spaces U+2000 to U+200A, the line and paragraph
// separators, the medium mathematical space and the ideographic space.
bool is_unicode_space(char32_t c) {
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Also the byte order mark that may begin a text. It has no width, so heading_key() drops it
// instead of counting it as a space.
constexpr char32_t kZeroWidthNoBreakSpace = 0xFEFF;

}  // namespace

// Finds the last range that begins at or before `letter`, then checks that the letter is really in
// it. For 0x0104 that is the range from 0x0100: the offset 4 is a multiple of the stride 2, so the
// result is 0x0105.
char32_t fold_letter(char32_t letter) {
    const auto after = std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), letter,
                                        [](char32_t c, const FoldRange& range) { return c < range.first; });
    // Anything below 'A' comes before the first range, and stepping back from there would leave
    // the table.
    if (after == std::begin(kFoldRanges)) {
        return letter;
    }
    const FoldRange& range = *(after - 1);
    if (letter > range.last || (letter - range.first) % range.stride != 0) {
        return letter;
    }
    // Added as signed numbers because the shift may be negative: 0x2126 is 8486, and less 7517 it
    // is 969, the small omega 0x03C9.
    return static_cast<char32_t>(static_cast<std::int32_t>(letter) + range.shift);
}

// The bytes taken by the letter that `bytes` begins with, or 0 when it begins with something else,
// such as a digit or an undecoded byte. `bytes` must not be empty.
std::size_t letter_length(std::string_view bytes) {
    const CodePoint point = read_code_point(bytes);
    const char32_t c = point.value;
    if (!point.decoded) {
        return 0;
    }
    const bool ascii = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // The multiplication and division signs, 0xD7 and 0xF7, sit among the Latin letters and are
    // left out.
    const bool latin = c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
    // The gap from 0x2B0 to 0x36F leaves out modifier letters and combining accents, so an accent
    // standing alone gives 0.
    const bool greek_to_armenian = (c >= 0x250 && c <= 0x2AF) || (c >= 0x370 && c <= 0x58F);
    const bool extended = (c >= 0x1E00 && c <= 0x1FFF) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
    return ascii || latin || greek_to_armenian || extended ? point.length : 0;
}

// Two headings match when their keys are equal. Letters are folded, and each run of spaces and
// underscores becomes one space, or nothing at either end: "_Last__Name_" gives "last name".
std::string heading_key(std::string_view text) {
    std::string key;
    bool gap = false;
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint point = read_code_point(text.substr(at));
        at += point.length;
        // `gap` is left as it was, so a mark between two spaces does not split their run.
        if (point.decoded && point.value == kZeroWidthNoBreakSpace) {
            continue;
        }
        // Without the `decoded` test a stray byte 0xA0 would pass for a no-break space.
        const bool space = point.decoded && (point.value == '_' || is_unicode_space(point.value) ||
                                             (point.value < 0x80 && is_table_space(static_cast<char>(point.value))));
        if (space) {
            gap = !key.empty();
            continue;
        }
        // The space is written only once something follows it, which is why trailing ones never
        // reach the key.
        if (gap) {
            key += ' ';
            gap = false;
        }
        if (point.decoded) {
            // The folded letter may take another number of bytes: U+212A takes three and folds to
            // 'k', which takes one.
            append_utf8(key, fold_letter(point.value));
        } else {
            // Copied unfolded, so that a stray 0xC9 is not turned into a letter.
            key += static_cast<char>(point.value);
        }
    }
    return key;
}

}  // namespace tolvank
