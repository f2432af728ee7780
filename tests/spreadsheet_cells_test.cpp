// The report's cells as a spreadsheet reads them: valid UTF-8 that gives the table's bytes
// back, and no formula or command at the start of any cell.
#include "core/spreadsheet_cells.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tolvank {
namespace {

using namespace std::string_literals;

// Decodes `text` code point by code point and says whether it is UTF-8 as Unicode defines
// it: the shortest form, no surrogate, nothing above U+10FFFF.
bool is_valid_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        std::uint32_t point = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next >> 6) != 2) {
                return false;
            }
            point = (point << 6) | (next & 0x3FU);
        }
        constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

// What a reader who knows the notation makes of a cell: every \xHH its byte.
std::string undone(const std::string& text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\\x") == 0 && at + 4 <= text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
            at += 3;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

TEST(ReportCsvField, FormulasBecomeTextAndForeignBytesAreSpeltOut) {
    struct Case {
        std::string bytes;
        std::string field;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"", ""},
        {"010231", "010231"},
        {"=1+1", "\"'=1+1\""},
        {"=HYPERLINK(\"http://x\",\"click\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"click\"\")\""},
        {"=cmd|'/c calc'!A1", "\"'=cmd|'/c calc'!A1\""},
        {"+46 70", "\"'+46 70\""},
        {"-5", "\"'-5\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"a=b+c", "a=b+c"},                // only the start counts
        {"'=1", "'=1"},                    // already text to a spreadsheet
        {" =1", " =1"},                    // a space first is text too
        {"1,2", "\"1,2\""},                // quoted for the comma
        {"\"Anna\"", "\"\"\"Anna\"\"\""},  // quotes doubled
        {"a\nb", "\"a\nb\""},
        {"\xC3\x89mile", "\xC3\x89mile"},          // UTF-8 as it is
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes, U+1F600
        {"\x9B"
         "2J",
         "\\x9B2J"},        // a lone C1 byte of an 8-bit terminal
        {"\xC3", "\\xC3"},  // a sequence cut short
        {"\xC3(", "\\xC3("},
        {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong /
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xE9t\xE9", "\\xE9t\\xE9"},                  // Windows-1252
        {"\x82\xA0", "\\x82\\xA0"},                    // Shift JIS
        {"C:\\x41", "C:\\x5Cx41"},                     // a backslash that would read as the notation
        {"a\\b", "a\\b"},                              // one that would not stays
        {"-\xFF", "\"'-\\xFF\""},                      // both rules
        {"\xFF=1", "\\xFF=1"},                         // the notation's backslash comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(report_csv_field(c.bytes), c.field);
    }
}

TEST(Utf8CellText, IsAlwaysValidUtf8ThatGivesTheBytesBack) {
    // Bytes drawn from the pieces where the notation could go wrong: backslashes, x's and
    // hexadecimal digits around them, UTF-8 leads and continuations of every kind.
    const std::string pieces = "\\xX9Ba \xC2\xC3\x80\x9B\xBF\xE0\xED\xA0\xF0\xF4\x90\x8F\xFF\xC0"s;
    std::mt19937 random(29);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (std::size_t n = length(random); n > 0; --n) {
            bytes += pieces[piece(random)];
        }
        const std::string text = utf8_cell_text(bytes);
        ASSERT_TRUE(is_valid_utf8(text)) << testing::PrintToString(bytes);
        ASSERT_EQ(undone(text), bytes) << testing::PrintToString(text);
        if (is_valid_utf8(bytes) && bytes.find("\\x") == std::string::npos) {
            ASSERT_EQ(text, bytes) << "valid UTF-8 stays as it is";
        }
    }
}

TEST(MayReadAsFormula, TheStartsASpreadsheetActsOn) {
    for (const char* cell : {"=", "+", "-", "@", "\t", "\r", "=A1", "-1"}) {
        EXPECT_TRUE(may_read_as_formula(cell)) << cell;
    }
    for (const char* cell : {"", "A=1", "1-2", " =1", "'=1", "\n=1", "#1", "%1"}) {
        EXPECT_FALSE(may_read_as_formula(cell)) << cell;
    }
}

TEST(ShownWidth, CountsColumnsNotBytes) {
    EXPECT_EQ(shown_width(""), 0U);
    EXPECT_EQ(shown_width("Anna"), 4U);
    EXPECT_EQ(shown_width("\xC3\x89mile"), 5U);
    EXPECT_EQ(shown_width("\xF0\x9F\x98\x80!"), 3U);         // a wide emoji, then !
    EXPECT_EQ(shown_width("\xE9t\xE9"), 3U);                 // a byte of no sequence counts one
    EXPECT_EQ(shown_width("\xE5\xB1\xB1\xE7\x94\xB0"), 4U);  // Yamada in two Han characters
    EXPECT_EQ(shown_width("\xE3\x81\x82"
                          "a"),
              3U);                                   // hiragana a, then a Latin a
    EXPECT_EQ(shown_width("\xEA\xB9\x80"), 2U);      // a Hangul syllable
    EXPECT_EQ(shown_width("\xEF\xBC\xA1"), 2U);      // a full-width A
    EXPECT_EQ(shown_width("\xEF\xBD\xB1"), 1U);      // a half-width katakana, narrow
    EXPECT_EQ(shown_width("\xF0\xA0\x80\x80"), 2U);  // U+20000
}

TEST(ReportHeadings, AreTheCsvHeaderRowsCells) {
    EXPECT_EQ(report_headings(), (std::vector<std::string_view>{"No.", "ID", "Name", "Present", "Marked at", "Desk"}));
}

}  // namespace
}  // namespace tolvank
