// The one view of the dialogue: the bytes it makes of what the core's dialogue says, plain
// and as a terminal shows them, and every shared dialogue case fed through both.
#include "console/view.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/key_source.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"
#include "dialogue_cases.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::Capture;

constexpr Display kTerminal{.shows_controls = true, .highlights = true};

struct Dialogue {
    std::string out;
    std::string marks;  // each entry's at the end, '0' or '1'
};

// The roll call's loop without its files: each key fed to the core, what it led to shown
// by the view, each mark confirmed.
Dialogue dialogue_of(const std::string& table, const std::string& keys, const Display& screen = {}) {
    Roster roster = testing::roster_of(table);
    testing::KeyString key_string{keys};
    const KeySource source = testing::key_source_of(key_string);
    RollCall call;
    SearchIndex index;
    Matches found;
    Capture out;
    View view;
    view.out = out.stream;
    view.display = screen;
    std::string room;
    for (;;) {
        show_prompt(view, call);
        const Step step = feed_key(call, roster, index, next_key(source, prompt_again_of(view, call, room)), found);
        show_step(view, step, roster, found);
        if (step.ended) {
            break;
        }
        if (step.marked) {
            show_confirmation(view, roster, *step.marked);
        }
    }
    Dialogue shown{.out = out.take(), .marks = ""};
    for (const std::uint8_t mark : roster.marks) {
        shown.marks += mark == 1 ? '1' : '0';
    }
    return shown;
}

// The state that `keys` leave, fed to the core alone.
RollCall call_after(const std::string& table, const std::string& keys) {
    Roster roster = testing::roster_of(table);
    SearchIndex index;
    Matches found;
    RollCall call;
    for (const char key : keys) {
        feed_key(call, roster, index, static_cast<unsigned char>(key), found);
    }
    return call;
}

// `shown` without the highlight's codes: the only escapes a terminal gets.
std::string without_codes(std::string_view shown) {
    std::string plain;
    for (std::size_t at = 0; at < shown.size();) {
        if (shown.substr(at).starts_with(kHighlightOn)) {
            at += std::string_view(kHighlightOn).size();
        } else if (shown.substr(at).starts_with(kHighlightOff)) {
            at += std::string_view(kHighlightOff).size();
        } else {
            plain += shown[at++];
        }
    }
    return plain;
}

// The lines that `view` makes of the search for `text`.
std::string matches_shown(View& view, const Roster& roster, SearchIndex& index, std::string_view text) {
    Matches found;
    find_matches(roster, index, text, found);
    Capture out;
    view.out = out.stream;
    show_matches(view, roster, found);
    view.out = nullptr;
    return out.take();
}

TEST(View, EveryDialogueCaseThroughTheCoreAndTheView) {
    for (const testing::DialogueCase& d : testing::dialogue_cases()) {
        SCOPED_TRACE(d.what);
        const Dialogue shown = dialogue_of(d.table, d.keys);
        EXPECT_EQ(shown.out, d.out);
        EXPECT_EQ(shown.marks, d.marks);
    }
}

TEST(View, ThePromptIsWhatTheNextKeyAnswers) {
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

TEST(View, TheConfirmationSaysTheMarkTheRosterHas) {
    Roster roster = testing::roster_of("3B01 Cecilia\n");
    View view;
    Capture absent;
    view.out = absent.stream;
    show_confirmation(view, roster, 0);
    EXPECT_EQ(absent.take(), "\tABSENT: [3B01]-[Cecilia]\n");
    roster.marks[0] = 1;
    Capture present;
    view.out = present.stream;
    show_confirmation(view, roster, 0);
    EXPECT_EQ(present.take(), "\tPRESENTt: [3B01]-[Cecilia]\n");
}

TEST(View, TheConfirmationSpellsOutControlsOnATerminal) {
    Roster roster = testing::roster_of(
        "3\x1b"
        "B Ce\x07\xc2\x9b"
        "c\xc3\x85\n");
    roster.marks[0] = 1;
    View view;
    Capture plain;
    view.out = plain.stream;
    show_confirmation(view, roster, 0);
    EXPECT_EQ(plain.take(),
              "\tPRESENTt: [3\x1b"
              "B]-[Ce\x07\xc2\x9b"
              "c\xc3\x85]\n");
    Capture shown;
    view.out = shown.stream;
    view.display = kTerminal;
    show_confirmation(view, roster, 0);
    EXPECT_EQ(shown.take(), "\tPRESENTt: [3^[B]-[Ce^GM-BM-^[c\xc3\x85]\n");
}

// After a stop, a terminal shows the search line again while its text waits for keys;
// anything else, and every file or pipe, gets the prompt alone.
TEST(View, WhatATerminalShowsAgainAfterAStop) {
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
        View view;
        view.display = c.screen;
        std::string room;
        EXPECT_EQ(prompt_again_of(view, call_after(testing::kThreeEntries, c.keys), room), c.shown) << c.keys;
    }
    // The text as the search line shows it: a control spelt out.
    View view;
    view.display = terminal;
    std::string room;
    const RollCall call = call_after(
        "\x01"
        "A x\n\x01"
        "B y\n",
        "\x01");
    EXPECT_STREQ(prompt_again_of(view, call, room), "---<^A>---\nInput->");
}

// The hint about a search that found nobody follows the search's lines, on standard
// error, when the keys come from a terminal; it is the only step that gives one.
TEST(View, TheHintAfterASearchThatFoundNobody) {
    for (const bool key_hints : {true, false}) {
        const testing::CaughtErrors errors;
        Roster roster = testing::roster_of(testing::kThreeEntries);
        SearchIndex index;
        Matches found;
        RollCall call;
        View view;
        view.out = errors.dialogue;
        view.display = {.shows_controls = true, .highlights = true, .hints = true, .key_hints = key_hints};
        for (const char key : "3az"s) {
            show_prompt(view, call);
            show_step(view, feed_key(call, roster, index, static_cast<unsigned char>(key), found), roster, found);
        }
        const std::string dialogue =
            "Input->\n---<3>---\nMATCH(3): [\x1b[7m3\x1b[27mA01]-[Anna] 0\nMATCH(3): [\x1b[7m3\x1b[27mA02]-[Bjorn] 0\n"
            "MATCH(3): [\x1b[7m3\x1b[27mB01]-[Cecilia] 0\nInput->\n---<3a>---\nMATCH(3a): [\x1b[7m3A\x1b[27m01]-[Anna] "
            "0\n"
            "MATCH(3a): [\x1b[7m3A\x1b[27m02]-[Bjorn] 0\nInput->\n---<3az>---\n";
        EXPECT_EQ(errors.take(), dialogue + (key_hints ? text::kNoMatchHint : "")) << key_hints;
    }
}

// The lines must list exactly what id_contains finds, in entry order, whatever the bytes:
// lines enough to fill several output blocks, names of kilobytes, which a line cannot
// hold in one block, texts longer than 127 bytes, and everyone again and again with marks
// changed between; as a terminal shows them, every control spelt out.
TEST(View, ListsWhatIdContainsFindsOnGeneratedRosters) {
    struct Shape {
        std::size_t longest_id;
        std::size_t longest_text;
        std::size_t most_entries;
        std::size_t longest_name;
        int rounds;
    };
    const Shape shapes[] = {
        {6, 3, 40, 1, 100},
        {12, 2, 900, 30, 10},
        {20, 4, 8, 40000, 10},
        {300, 200, 6, 1, 20},
    };
    std::mt19937 random(11);
    for (const Shape& shape : shapes) {
        for (int round = 0; round < shape.rounds; ++round) {
            const std::size_t entries = 1 + random() % shape.most_entries;
            const testing::SearchTable made =
                testing::search_table(random, entries, shape.longest_id, shape.longest_name);
            Roster roster = testing::roster_of(made.table);
            for (std::uint8_t& mark : roster.marks) {
                mark = static_cast<std::uint8_t>(random() % 2);
            }
            SearchIndex index;
            View plain;
            View terminal;
            terminal.display = kTerminal;
            for (int search = 0; search < 20; ++search) {
                const std::string text = testing::search_text(random, roster, shape.longest_text, search);
                std::string expected = "---<" + text + ">---\n";
                std::string shown = "---<" + on_terminal(text) + ">---\n";  // the highlight's codes left out
                for (std::size_t i = 0; i < entries; ++i) {
                    if (id_contains(id_of(roster, i), text)) {
                        const std::string mark = "] " + std::to_string(roster.marks[i]) + "\n";
                        expected.append("MATCH(").append(text).append("): [");
                        expected.append(id_of(roster, i)).append("]-[").append(made.names[i]).append(mark);
                        shown.append("MATCH(").append(on_terminal(text)).append("): [");
                        shown.append(on_terminal(id_of(roster, i))).append("]-[").append(made.names[i]).append(mark);
                    }
                }
                ASSERT_EQ(matches_shown(plain, roster, index, text), expected)
                    << ::testing::PrintToString(made.table) << " text " << text;
                ASSERT_EQ(without_codes(matches_shown(terminal, roster, index, text)), shown)
                    << ::testing::PrintToString(made.table) << " text " << text;
                if (search % 3 == 0) {
                    roster.marks[random() % entries] ^= 1;
                }
            }
        }
    }
}

// On a terminal: every control byte of the search text, an ID or a name spelt out, and
// the first place of the text in each ID, letter case aside, between the highlight's codes.
TEST(View, OnATerminalSpellsOutControlsAndHighlightsTheMatch) {
    struct Case {
        const char* what;
        std::string table;
        std::string text;
        std::string listed;  // '{' and '}' stand for the highlight's codes
    };
    const Case cases[] = {
        {"upper case matched by lower", "3A01 Anna\n3B02 Bo\n", "a0", "---<a0>---\nMATCH(a0): [3{A0}1]-[Anna] 0\n"},
        {"the first place only", "abAB1 x\n", "ab", "---<ab>---\nMATCH(ab): [{ab}AB1]-[x] 0\n"},
        {"at the end", "xy12 n\n", "12", "---<12>---\nMATCH(12): [xy{12}]-[n] 0\n"},
        {"controls in the ID and the name", "I\x1b[2J1 c\x07\x7f\n", "1",
         "---<1>---\nMATCH(1): [I^[[2J{1}]-[c^G^?] 0\n"},
        {"a control typed", "x\x01y n\n", "\x01y", "---<^Ay>---\nMATCH(^Ay): [x{^Ay}]-[n] 0\n"},
        {"a C1 control kept whole, the match starting inside it; the text's lone 0x9B shown too",
         "a\xc2\x9b"
         "b n\n",
         "\x9b"
         "b",
         "---<M-^[b>---\nMATCH(M-^[b): [a{M-BM-^[b}]-[n] 0\n"},
        {"a bidirectional override kept whole, the match inside it",
         "a\xe2\x80\xae"
         "b \xe2\x80\xae"
         "n\n",
         "\x80", "---<M-^@>---\nMATCH(M-^@): [a{M-bM-^@M-.}b]-[M-bM-^@M-.n] 0\n"},
        {"a raw CSI in the ID, the match ending at it",
         "x\x9b"
         "6n y\n",
         "x", "---<x>---\nMATCH(x): [{x}M-^[6n]-[y] 0\n"},
        {"a letter whose second byte is matched highlighted whole", "\xc5\x91z n\n", "\x91",
         "---<M-^Q>---\nMATCH(M-^Q): [{\xc5\x91}z]-[n] 0\n"},
        {"a C1 control kept whole, the match ending inside it",
         "a\xc2\x9b"
         "b n\n",
         "a\xc2", "---<a\xc2>---\nMATCH(a\xc2): [{aM-BM-^[}b]-[n] 0\n"},
        {"UTF-8 and double-byte bytes kept", "\xc3\x85sa1 \xa4\xa2\n", "1",
         "---<1>---\nMATCH(1): [\xc3\x85sa{1}]-[\xa4\xa2] 0\n"},
        // To an 8-bit terminal a double-byte character's 0x80 to 0x9F byte is a C1 control.
        {"a double-byte byte of the C1 range shown", "s1 \x88\x9f\n", "1",
         "---<1>---\nMATCH(1): [s{1}]-[M-^HM-^_] 0\n"},
        {"the empty text: everyone, nothing highlighted",
         "A\x1b"
         "1 a\nB1 b\x1b\n",
         "", "---<>---\nMATCH(): [A^[1]-[a] 0\nMATCH(): [B1]-[b^[] 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Roster roster = testing::roster_of(c.table);
        for (const bool highlights : {true, false}) {
            std::string expected;
            for (const char byte : c.listed) {
                expected += byte == '{'   ? (highlights ? "\x1b[7m" : "")
                            : byte == '}' ? (highlights ? "\x1b[27m" : "")
                                          : std::string(1, byte);
            }
            SearchIndex index;
            View view;
            view.display = {.shows_controls = true, .highlights = highlights};
            EXPECT_EQ(matches_shown(view, roster, index, c.text), expected)
                << (highlights ? "highlighted" : "without the highlight");
        }
    }
}

// The lines of everyone are kept between searches, each view its own as its screen shows
// them, and made anew once a mark has changed.
TEST(View, KeepsTheLinesOfEveryoneWhileTheMarksStay) {
    Roster roster = testing::roster_of(
        "A\x1b"
        "1 a\nB1 b\n");
    SearchIndex index;  // one search for both views
    View plain;
    View terminal;
    terminal.display = kTerminal;
    for (const int second_mark : {0, 0, 1, 1, 0}) {
        roster.marks[1] = static_cast<std::uint8_t>(second_mark);
        const std::string end = "]-[b] " + std::to_string(second_mark) + "\n";
        EXPECT_EQ(matches_shown(plain, roster, index, ""),
                  "---<>---\nMATCH(): [A\x1b"
                  "1]-[a] 0\nMATCH(): [B1" +
                      end);
        EXPECT_EQ(matches_shown(terminal, roster, index, ""), "---<>---\nMATCH(): [A^[1]-[a] 0\nMATCH(): [B1" + end);
    }
}

}  // namespace
}  // namespace tolvank
