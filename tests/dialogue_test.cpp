// The dialogue fed one key at a time: the state each key leaves, what it says it showed
// and found, and that a mark is set but not confirmed by the key itself, so that it can be
// recorded first. The bytes that the view makes of it are tested in view_test.cpp.
#include "core/dialogue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/key_source.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;

struct Fed {
    RollCall call;
    std::vector<std::uint8_t> marks;
    std::optional<std::size_t> marked_by;  // the key whose step set a mark, the last one
    Step last;                             // what the last key led to
    Matches found;                         // what the last search found
};

Fed feed(const std::string& table, const std::string& keys, std::uint8_t first_mark = 0) {
    Roster roster = testing::roster_of(table);
    roster.marks[0] = first_mark;
    SearchIndex index;
    Fed fed;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const Step step = feed_key(fed.call, roster, index, static_cast<unsigned char>(keys[k]), fed.found);
        fed.last = step;
        EXPECT_EQ(step.ended, fed.call.ended);
        if (step.marked) {
            EXPECT_EQ(step.shown, Shown::nothing) << "a mark is confirmed only once it is recorded";
            EXPECT_FALSE(step.line_ended);
            fed.marked_by = k;
        }
        if (step.ended) {
            break;
        }
    }
    fed.marks = roster.marks;
    return fed;
}

TEST(Dialogue, EachKeyLeavesTheStateTheNextKeyAnswers) {
    struct Case {
        const char* what;
        std::string keys;
        std::uint8_t first_mark;
        Question question;
        std::string search_text;
        std::size_t entry;  // when the question asks about one
        std::optional<std::size_t> marked_by;
        std::uint8_t first_mark_after;
        bool ended;
    };
    // "3a01--" is marked by key 5, not 4: the first '-' only asks, and the confirming one counts
    // as a mark although the value stays 0.
    const Case cases[] = {
        {"several matches keep the text", "3", 0, Question::none, "3", 0, std::nullopt, 0, false},
        {"one match opens the mark question", "3a01", 0, Question::mark, "3a01", 0, std::nullopt, 0, false},
        {"a match in the middle, case aside", "A0", 0, Question::none, "A0", 0, std::nullopt, 0, false},
        {"no match empties the text", "3z", 0, Question::none, "", 0, std::nullopt, 0, false},
        {"+ marks and starts afresh", "3a01+", 0, Question::none, "", 0, 4, 1, false},
        {"+ on a present entry asks again", "3a01+", 1, Question::already_present, "3a01", 0, std::nullopt, 1, false},
        {"- on an absent entry asks again", "3a01-", 0, Question::already_absent, "3a01", 0, std::nullopt, 0, false},
        {"the confirming key marks", "3a01--", 0, Question::none, "", 0, 5, 0, false},
        {"another answer goes back to the mark question", "3a01-+", 0, Question::mark, "3a01", 0, std::nullopt, 0,
         false},
        {"space cancels", "3a01 ", 0, Question::none, "", 0, std::nullopt, 0, false},
        {"the last entry found alone", "b", 0, Question::mark, "b", 2, std::nullopt, 0, false},
        {"'.' on an empty text asks to quit", ".", 0, Question::quit, "", 0, std::nullopt, 0, false},
        {"space ends the roll call", ". ", 0, Question::quit, "", 0, std::nullopt, 0, true},
        {"any other answer goes on", ".x", 0, Question::none, "", 0, std::nullopt, 0, false},
        {"'.' inside a search is searched for", "3.", 0, Question::none, "", 0, std::nullopt, 0, false},
        {"Enter empties the text", "3\r", 0, Question::none, "", 0, std::nullopt, 0, false},
        {"a special key's 0 adds nothing", "3\0"s, 0, Question::none, "3", 0, std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fed fed = feed(testing::kThreeEntries, c.keys, c.first_mark);
        EXPECT_EQ(fed.call.question, c.question);
        EXPECT_EQ(fed.call.ended, c.ended);
        if (!c.ended) {
            EXPECT_EQ(fed.call.search_text, c.search_text);
        }
        // In rows without such a question, the 0 given for `entry` is only a filler.
        if (asks_about_an_entry(c.question)) {
            EXPECT_EQ(fed.call.entry, c.entry);
        }
        EXPECT_EQ(fed.marked_by, c.marked_by);
        EXPECT_EQ(fed.marks[0], c.first_mark_after);
    }
}

TEST(Dialogue, TheSearchTextHoldsAtMostTheLongestSearch) {
    const std::string long_id(kLongestSearch + 3, 'A');
    const std::string table = long_id + " x\n" + long_id + " y\n";
    const Fed full = feed(table, std::string(kLongestSearch, 'a'));
    EXPECT_EQ(full.call.search_text, std::string(kLongestSearch, 'a'));
    const Fed over = feed(table, std::string(kLongestSearch, 'a') + "b");
    EXPECT_EQ(over.call.search_text, "");
    EXPECT_TRUE(over.last.line_ended);
    EXPECT_EQ(over.last.shown, Shown::buffer_reset) << "the key is dropped, not searched for";
    EXPECT_EQ(over.found.text, std::string(kLongestSearch, 'a')) << "the last search was the full text's";
}

TEST(Dialogue, TheEndOfTheKeysInEachState) {
    struct Case {
        const char* what;
        std::string keys;
        bool line_ended;  // by the end of the keys
        Shown shown;
        bool ended;
    };
    const Case cases[] = {
        {"at the input prompt", "", true, Shown::nothing, true},
        {"at the quit question", ".", false, Shown::nothing, true},
        {"at the mark question: cancelled", "b", false, Shown::cancelled, false},
        {"at an Already question: cancelled", "b-", false, Shown::cancelled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Roster roster = testing::roster_of(testing::kThreeEntries);
        SearchIndex index;
        Matches found;
        RollCall call;
        for (const char key : c.keys) {
            feed_key(call, roster, index, static_cast<unsigned char>(key), found);
        }
        const Step step = feed_key(call, roster, index, kEndOfKeys, found);
        EXPECT_EQ(step.line_ended, c.line_ended);
        EXPECT_EQ(step.shown, c.shown);
        EXPECT_EQ(step.ended, c.ended);
        EXPECT_FALSE(step.marked.has_value());
        EXPECT_EQ(roster.marks, std::vector<std::uint8_t>(3, 0));
    }
}

// What each key says it showed: the line end of the input prompt's answer, then the
// reset, the search or the cancel; a question's answer shows nothing but the next prompt.
TEST(Dialogue, EachKeySaysWhatItShowed) {
    struct Case {
        std::string keys;
        bool line_ended;  // by the last key
        Shown shown;
    };
    const Case cases[] = {
        {"3", true, Shown::search},         {"3z", true, Shown::search},    {"\0"s, true, Shown::search},
        {"3\r", true, Shown::buffer_reset}, {".", true, Shown::nothing},    {".x", false, Shown::nothing},
        {"b", true, Shown::search},         {"bx", false, Shown::nothing},  {"b ", false, Shown::cancelled},
        {"b-", false, Shown::nothing},      {"b-x", false, Shown::nothing}, {"b+", false, Shown::nothing},
    };
    for (const Case& c : cases) {
        const Fed fed = feed(testing::kThreeEntries, c.keys);
        EXPECT_EQ(fed.last.line_ended, c.line_ended) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(fed.last.shown, c.shown) << ::testing::PrintToString(c.keys);
    }
}

// A search says what it looked for and the entries it found, in entry order; the empty
// text, which every ID holds, says so without listing them.
TEST(Dialogue, ASearchSaysWhatItFound) {
    struct Case {
        std::string keys;
        std::string text;
        std::vector<std::uint32_t> entries;
        bool everyone;
        std::int16_t result;
    };
    const Case cases[] = {
        {"3", "3", {0, 1, 2}, false, kSeveralMatches},
        {"3a", "3a", {0, 1}, false, kSeveralMatches},
        {"3b", "3b", {2}, false, 2},        // letter case aside
        {"3z", "3z", {}, false, kNoMatch},  // the text as looked for, though the call's is emptied
        {"3\0"s, "3", {0, 1, 2}, false, kSeveralMatches},
        {"\0"s, "", {}, true, kSeveralMatches},
        {"3\r\0"s, "", {}, true, kSeveralMatches},  // the last search's entries are not left behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        const Fed fed = feed(testing::kThreeEntries, c.keys);
        EXPECT_EQ(fed.found.text, c.text);
        EXPECT_EQ(fed.found.entries, c.entries);
        EXPECT_EQ(fed.found.everyone, c.everyone);
        EXPECT_EQ(fed.found.result, c.result);
    }
    const Fed alone = feed("X9 Xena\n", "\0"s);
    EXPECT_TRUE(alone.found.everyone);
    EXPECT_EQ(alone.found.result, 0) << "everyone of a one-entry table is that entry";
    EXPECT_EQ(alone.call.question, Question::mark);
}

// Only a search that no ID answers says so: not one of several matches, a mark, a
// cancel, the reset, or a question's answer.
TEST(Dialogue, AKeyTellsWhenItsSearchMatchedNobody) {
    const std::pair<std::string, bool> cases[] = {
        {"3z", true},     {"3+", true},     {"3.", true},   {"3", false},  {"3a01", false},
        {"3a01+", false}, {"3a01 ", false}, {"3\r", false}, {".x", false}, {"x\r", false},
    };
    for (const auto& [keys, nobody] : cases) {
        EXPECT_EQ(feed(testing::kThreeEntries, keys).last.matched_nobody, nobody) << keys;
    }
}

}  // namespace
}  // namespace tolvank
