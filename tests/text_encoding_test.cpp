// The character set of an export and its text in UTF-8: the UTF-8 check at the edges of
// each sequence's ranges, and the choice the bytes make.
#include "import/text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvank {
namespace {

TEST(Utf8Prefix, StopsAtTheFirstByteOfNoValidSequence) {
    struct Case {
        std::string bytes;
        std::size_t valid;
    };
    const Case cases[] = {
        {"", 0},
        {"plain ASCII", 11},
        {"Bj\xC3\xB6rn", 6},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", 8},  // the euro sign, a space, an emoji
        {"a\xC0\xAF", 1},                      // an overlong '/'
        {"a\xC1\xBF", 1},
        {"a\xE0\x9F\xBF", 1},  // overlong three bytes
        {"a\xE0\xA0\x80", 4},
        {"a\xED\x9F\xBF", 4},  // U+D7FF, just below the surrogates
        {"a\xED\xA0\x80", 1},  // a surrogate
        {"a\xF0\x8F\xBF\xBF", 1},
        {"a\xF4\x8F\xBF\xBF", 5},  // U+10FFFF
        {"a\xF4\x90\x80\x80", 1},  // past U+10FFFF
        {"a\xF5\x80\x80\x80", 1},
        {"a\xC3", 1},  // cut short at the end
        {"a\xE2\x82", 1},
        {"a\xE2\x28\xA1", 1},  // a continuation byte missing
        {"a\x80", 1},          // a continuation byte alone
        {"Bj\xF6rn", 2},       // Windows-1252
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_prefix(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(DecodeExport, TheByteOrderMarkOrTheBytesChooseTheCharacterSet) {
    struct Case {
        std::string bytes;
        Encoding encoding;
        std::string text;
        Undecodable problem;
    };
    const Case cases[] = {
        {"01,Bj\xC3\xB6rn", Encoding::utf8, "01,Bj\xC3\xB6rn", Undecodable::none},
        {"\xEF\xBB\xBF"
         "01,A",
         Encoding::utf8_with_mark, "01,A", Undecodable::none},
        {"\xEF\xBB\xBF"
         "01,Bj\xF6rn",
         Encoding::utf8_with_mark, "01,Bj", Undecodable::not_utf8},
        {std::string("\xFF\xFE"
                     "0\0"
                     "1\0"
                     ",\0"
                     "\xF6\0",
                     10),
         Encoding::utf16le, "01,\xC3\xB6", Undecodable::none},
        {std::string("\xFE\xFF"
                     "\0"
                     "0"
                     "\0"
                     "1"
                     "\xD8\x3D\xDE\x00",
                     10),
         Encoding::utf16be, "01\xF0\x9F\x98\x80", Undecodable::none},
        {std::string("\xFF\xFE"
                     "0\0"
                     "1",
                     5),
         Encoding::utf16le, "0", Undecodable::odd_length},
        {"01,Bj\xF6rn \x80", Encoding::windows1252, "01,Bj\xC3\xB6rn \xE2\x82\xAC", Undecodable::none},
        {"01,\xF6\x81", Encoding::windows1252, "01,\xC3\xB6", Undecodable::not_windows1252},
    };
    for (const Case& c : cases) {
        const DecodedExport decoded = decode_export(c.bytes);
        EXPECT_EQ(decoded.encoding, c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.problem, c.problem) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(decode_export("01,Bj\xF6rn").first_foreign, 5U);
    EXPECT_EQ(decode_export("01,\xF6\x81").byte, 0x81);
}

// UTF-16 without a byte order mark is known by its zero bytes alone: in one half of at
// least a quarter of its units, and in none of the other.
TEST(DecodeExport, TellsUtf16WithoutAMarkByWhereItsZeroBytesStand) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        Encoding encoding;
        bool unmarked;
        std::string text;
    };
    const Case cases[] = {
        {"0\0"
         "1\0"
         ",\0"
         "A\0"s,
         Encoding::utf16le, true, "01,A"},
        {"\0"
         "0\0"
         "1\0"
         ",\0"
         "A"s,
         Encoding::utf16be, true, "01,A"},
        // Cyrillic's high bytes are 04: the ASCII between the letters tells it.
        {"0\0"
         "1\0"
         ",\0"
         "\x10\x04"
         "\x11\x04"
         "\x12\x04"
         "\r\0"
         "\n\0"s,
         Encoding::utf16le, true, "01,\xD0\x90\xD0\x91\xD0\x92\r\n"},
        // Too few zeros, zeros in both halves, an odd length, too short: not UTF-16.
        {"01,An\0na,Bo,Cleo"s, Encoding::utf8, false, "01,An\0na,Bo,Cleo"s},
        {"0\0"
         "\0"
         "1"
         ",\0"
         "A\0"s,
         Encoding::utf8, false,
         "0\0\0"
         "1,\0A\0"s},
        {"0\0"
         "1\0"
         ",\0"
         "A"s,
         Encoding::utf8, false,
         "0\0"
         "1\0"
         ",\0"
         "A"s},
        {"0\0"s, Encoding::utf8, false, "0\0"s},
    };
    for (const Case& c : cases) {
        const DecodedExport decoded = decode_export(c.bytes);
        EXPECT_EQ(decoded.encoding, c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.unmarked, c.unmarked) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(WorkbookOf, KnowsTheSignaturesOfZipAndOle2) {
    EXPECT_EQ(workbook_of(std::string("PK\x03\x04\x14\0", 6)), Workbook::zip);
    EXPECT_EQ(workbook_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), Workbook::ole);
    for (const char* other : {"", "PK", "PK\x05\x06", "ID,Name", "\xD0\xCF\x11", "\xEF\xBB\xBFPK\x03\x04"}) {
        EXPECT_EQ(workbook_of(other), Workbook::none) << testing::PrintToString(other);
    }
}

}  // namespace
}  // namespace tolvank
