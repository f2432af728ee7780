// The search: which IDs hold a text, and what a search says it found. The lines that list
// them are the view's, tested in view_test.cpp.
#include <gtest/gtest.h>

#include <random>

#include "core/search.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

constexpr std::size_t kNowhere = std::string_view::npos;

TEST(IdContains, FindsTheTextAnywhereIgnoringAsciiCase) {
    struct Case {
        std::string_view id;
        std::string_view text;
        std::size_t place;  // its first place, kNowhere when the ID does not hold it
    };
    const Case cases[] = {
        {"3A01", "", 0},  // the empty text is in every ID
        {"3A01", "3A01", 0},
        {"3A01", "3a", 0},          // lower-case text, upper-case ID
        {"x3b7", "X3B", 0},         // and the other way round
        {"ABC123", "C12", 2},       // in the middle
        {"ABC123", "23", 4},        // at the end
        {"ABC", "ABCD", kNowhere},  // longer than the ID
        {"ABC", "AC", kNowhere},
        {"AAB", "AB", 1},   // a partial match before the real one
        {"abAB", "AB", 0},  // the first place of several
        {"\x82"
         "a",
         "\x82"
         "A",
         0},                         // the second byte of a double-byte character folds too
        {"\xE0", "\xC0", kNowhere},  // no folding above ASCII
        {"@", "`", kNowhere},        // only a to z fold: '`' is 0x60, '@' 0x40
        {"[", "{", kNowhere},
        {"A", "a", 0},
        {"", "A", kNowhere},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_place(c.id, c.text), c.place) << "id '" << c.id << "' text '" << c.text << "'";
        EXPECT_EQ(id_contains(c.id, c.text), c.place != kNowhere) << "id '" << c.id << "' text '" << c.text << "'";
    }
}

// The search runs over the IDs folded once, at the first search; it must find exactly the
// entries that id_contains finds, in entry order, whatever the bytes: short IDs, IDs and
// texts longer than the 16 bytes looked at together, many entries, and texts longer than
// 127 bytes. The empty text is everyone, said without a list.
TEST(FindMatches, FindsWhatIdContainsFindsOnGeneratedRosters) {
    struct Shape {
        std::size_t longest_id;
        std::size_t longest_text;
        std::size_t most_entries;
        int rounds;
    };
    const Shape shapes[] = {
        {6, 3, 40, 300}, {40, 24, 60, 100}, {12, 2, 900, 10}, {300, 200, 6, 20},  // texts longer than the keys make
    };
    std::mt19937 random(7);
    for (const Shape& shape : shapes) {
        for (int round = 0; round < shape.rounds; ++round) {
            const std::size_t entries = 1 + random() % shape.most_entries;
            const testing::SearchTable made = testing::search_table(random, entries, shape.longest_id, 1);
            const Roster roster = testing::roster_of(made.table);
            SearchIndex index;  // built at the first search, then used by every later one
            Matches found;      // and the findings' room
            for (int search = 0; search < 20; ++search) {
                const std::string text = testing::search_text(random, roster, shape.longest_text, search);
                std::vector<std::uint32_t> expected;  // left empty for everyone
                std::size_t count = 0;
                for (std::uint32_t i = 0; i < entries; ++i) {
                    if (id_contains(id_of(roster, i), text)) {
                        count += 1;
                        if (!text.empty()) {
                            expected.push_back(i);
                        }
                    }
                }
                std::int16_t expected_result = kSeveralMatches;
                if (count < 2) {
                    expected_result = count == 0 ? kNoMatch : static_cast<std::int16_t>(text.empty() ? 0 : expected[0]);
                }
                ASSERT_EQ(find_matches(roster, index, text, found), expected_result)
                    << ::testing::PrintToString(made.table) << " text " << text;
                EXPECT_EQ(found.result, expected_result);
                EXPECT_EQ(found.text, text);
                EXPECT_EQ(found.everyone, text.empty());
                ASSERT_EQ(found.entries, expected) << ::testing::PrintToString(made.table) << " text " << text;
            }
        }
    }
}

}  // namespace
}  // namespace tolvank
