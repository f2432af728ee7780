// The dialogue fed one key at a time: the state each key leaves, what it prints, and that a
// mark is set but not confirmed by the key itself, so that it can be recorded first.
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
using testing::Capture;

struct Fed {
    RollCall call;
    std::vector<std::uint8_t> marks;
    std::optional<std::size_t> marked_by;  // the key whose step set a mark, the last one
    std::string last_output;               // what the last key printed
    bool last_matched_nobody = false;      // what the last key's step said of its search
};

Fed feed(const std::string& table, const std::string& keys, std::uint8_t first_mark = 0, const Display& screen = {}) {
    Roster roster = testing::roster_of(table);
    roster.marks[0] = first_mark;
    SearchIndex index;
    Fed fed;
    fed.call.screen = screen;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        Capture out;
        const Step step = feed_key(fed.call, roster, index, static_cast<unsigned char>(keys[k]), out.stream);
        fed.last_output = out.take();
        fed.last_matched_nobody = step.matched_nobody;
        EXPECT_EQ(step.ended, fed.call.ended);
        if (step.marked) {
            EXPECT_EQ(fed.last_output, "") << "a mark is confirmed only once it is recorded";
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
    EXPECT_EQ(over.last_output, "\n-BufferReset-\n") << "the key is dropped, not searched for";
}

TEST(Dialogue, TheEndOfTheKeysInEachState) {
    struct Case {
        const char* what;
        std::string keys;
        std::string printed;  // by the end of the keys
        bool ended;
    };
    const Case cases[] = {
        {"at the input prompt", "", "\n", true},
        {"at the quit question", ".", "", true},
        {"at the mark question: cancelled", "b", "--- Cancel ---\n", false},
        {"at an Already question: cancelled", "b-", "--- Cancel ---\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Roster roster = testing::roster_of(testing::kThreeEntries);
        SearchIndex index;
        RollCall call;
        Capture out;
        for (const char key : c.keys) {
            feed_key(call, roster, index, static_cast<unsigned char>(key), out.stream);
        }
        Capture end;
        const Step step = feed_key(call, roster, index, kEndOfKeys, end.stream);
        EXPECT_EQ(end.take(), c.printed);
        EXPECT_EQ(step.ended, c.ended);
        EXPECT_FALSE(step.marked.has_value());
        EXPECT_EQ(roster.marks, std::vector<std::uint8_t>(3, 0));
    }
}

TEST(Dialogue, ThePromptIsWhatTheNextKeyAnswers) {
    const std::pair<Question, const char*> prompts[] = {
        {Question::none, "Input->"},
        {Question::quit, "Quit? (Y=SPC)\n"},
        {Question::mark, "(Present = +, Absent = -, Cancel = SPC)\n"},
        {Question::already_present, "\t---- Already [Present], really? (Y='+')\n"},
        {Question::already_absent, "---- Already [Absent], really? (Y='-')\n"},
    };
    for (const auto& [question, prompt] : prompts) {
        RollCall call;
        call.question = question;
        EXPECT_STREQ(prompt_of(call), prompt);
    }
}

TEST(Dialogue, TheConfirmationSaysTheMarkTheRosterHas) {
    Roster roster = testing::roster_of("3B01 Cecilia\n");
    Capture absent;
    print_confirmation(roster, 0, absent.stream);
    EXPECT_EQ(absent.take(), "\tABSENT: [3B01]-[Cecilia]\n");
    roster.marks[0] = 1;
    Capture present;
    print_confirmation(roster, 0, present.stream);
    EXPECT_EQ(present.take(), "\tPRESENTt: [3B01]-[Cecilia]\n");
}

TEST(Dialogue, TheConfirmationSpellsOutControlsOnATerminal) {
    Roster roster = testing::roster_of(
        "3\x1b"
        "B Ce\x07\xc2\x9b"
        "c\xc3\x85\n");
    roster.marks[0] = 1;
    Capture plain;
    print_confirmation(roster, 0, plain.stream);
    EXPECT_EQ(plain.take(),
              "\tPRESENTt: [3\x1b"
              "B]-[Ce\x07\xc2\x9b"
              "c\xc3\x85]\n");
    Capture shown;
    print_confirmation(roster, 0, shown.stream, {.shows_controls = true, .highlights = true});
    EXPECT_EQ(shown.take(), "\tPRESENTt: [3^[B]-[Ce^GM-BM-^[c\xc3\x85]\n");
}

// Only a search that no ID answers says so: not one of several matches, a mark, a
// cancel, the reset, or a question's answer.
TEST(Dialogue, AKeyTellsWhenItsSearchMatchedNobody) {
    const std::pair<std::string, bool> cases[] = {
        {"3z", true},     {"3+", true},     {"3.", true},   {"3", false},  {"3a01", false},
        {"3a01+", false}, {"3a01 ", false}, {"3\r", false}, {".x", false}, {"x\r", false},
    };
    for (const auto& [keys, nobody] : cases) {
        EXPECT_EQ(feed(testing::kThreeEntries, keys).last_matched_nobody, nobody) << keys;
    }
}

// After a stop, a terminal shows the search line again while its text waits for keys;
// anything else, and every file or pipe, gets the prompt alone.
TEST(Dialogue, WhatATerminalShowsAgainAfterAStop) {
    const Display terminal{.shows_controls = true};
    struct Case {
        std::string keys;
        Display screen;
        std::string shown;
    };
    const Case cases[] = {
        {"", terminal, "Input->"},
        {"3", terminal, "---<3>---\nInput->"},
        {"3z", terminal, "Input->"},  // no match: it starts afresh
        {"\x01", terminal, "Input->"},
        {"3", {}, "Input->"},
        {"3a01", terminal, "(Present = +, Absent = -, Cancel = SPC)\n"},
        {".", terminal, "Quit? (Y=SPC)\n"},
    };
    for (const Case& c : cases) {
        const Fed fed = feed(testing::kThreeEntries, c.keys, 0, c.screen);
        std::string room;
        EXPECT_EQ(prompt_again_of(fed.call, room), c.shown) << c.keys;
    }
    // The text as the search line shows it: a control spelt out.
    Fed fed = feed(
        "\x01"
        "A x\n\x01"
        "B y\n",
        "\x01", 0, terminal);
    std::string room;
    EXPECT_STREQ(prompt_again_of(fed.call, room), "---<^A>---\nInput->");
}

}  // namespace
}  // namespace tolvank
