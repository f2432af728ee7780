// The search: which IDs hold a text, and the lines that list them.
#include <gtest/gtest.h>

#include <random>

#include "core/search.hpp"
#include "core/visible.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

using testing::Capture;

constexpr Display kTerminal{.shows_controls = true, .highlights = true};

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

TEST(IdContains, FindsTheTextAnywhereIgnoringAsciiCase) {
    struct Case {
        std::string_view id;
        std::string_view text;
        bool found;
    };
    const Case cases[] = {
        {"3A01", "", true},  // the empty text is in every ID
        {"3A01", "3A01", true},
        {"3A01", "3a", true},     // lower-case text, upper-case ID
        {"x3b7", "X3B", true},    // and the other way round
        {"ABC123", "C12", true},  // in the middle
        {"ABC123", "23", true},   // at the end
        {"ABC", "ABCD", false},   // longer than the ID
        {"ABC", "AC", false},
        {"AAB", "AB", true},  // a partial match before the real one
        {"\x82"
         "a",
         "\x82"
         "A",
         true},                   // the second byte of a double-byte character folds too
        {"\xE0", "\xC0", false},  // no folding above ASCII
        {"@", "`", false},        // only a to z fold: '`' is 0x60, '@' 0x40
        {"[", "{", false},
        {"A", "a", true},
        {"", "A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(id_contains(c.id, c.text), c.found) << "id '" << c.id << "' text '" << c.text << "'";
    }
}

// The search runs over the IDs folded once, at the first search; it must list exactly the entries
// that id_contains finds, in entry order, whatever the bytes: short IDs, IDs and texts longer than
// the 16 bytes looked at together, lines enough to fill several output blocks, names of
// kilobytes, which a line cannot hold in one block, and texts longer than 127 bytes.
TEST(ListMatches, ListsWhatIdContainsFindsOnGeneratedRosters) {
    struct Shape {
        std::size_t longest_id;
        std::size_t longest_text;
        std::size_t most_entries;
        std::size_t longest_name;
        int rounds;
    };
    const Shape shapes[] = {
        {6, 3, 40, 1, 300},    {40, 24, 60, 1, 100}, {12, 2, 900, 30, 10},
        {20, 4, 8, 40000, 10}, {300, 200, 6, 1, 20},  // texts longer than the keys make
    };
    const std::string alphabet = "aAbB0z[{\x82\xE0\x1b\xc2\x9b";
    std::mt19937 random(7);
    const auto pick = [&](std::size_t length) {
        std::string bytes(length, ' ');
        for (char& byte : bytes) {
            byte = alphabet[random() % alphabet.size()];
        }
        return bytes;
    };
    for (const Shape& shape : shapes) {
        for (int round = 0; round < shape.rounds; ++round) {
            std::string table;
            std::vector<std::string> names;
            const std::size_t entries = 1 + random() % shape.most_entries;
            for (std::size_t i = 0; i < entries; ++i) {
                names.push_back("n" + std::to_string(i) + std::string(random() % shape.longest_name, 'x'));
                table += pick(1 + random() % shape.longest_id) + " " + names.back() + (i % 2 == 0 ? "\n" : "\r\n");
            }
            Roster roster = testing::roster_of(table);
            for (std::uint8_t& mark : roster.marks) {
                mark = static_cast<std::uint8_t>(random() % 2);
            }
            SearchIndex index;  // built at the first search, then used by every later one
            for (int search = 0; search < 20; ++search) {
                // Half the texts are taken from an ID, so that long ones match too.
                std::string text = pick(random() % (shape.longest_text + 1));
                const std::string_view id = id_of(roster, random() % entries);
                if (search % 2 == 1) {
                    const std::size_t from = random() % id.size();
                    text = id.substr(from, random() % (std::min(id.size() - from, shape.longest_text) + 1));
                }
                if (search % 4 == 0) {
                    text.clear();  // everyone, as after a special key: again and again, with marks changed between
                }
                std::string expected = "---<" + text + ">---\n";
                // As a terminal shows it, the highlight's codes left out.
                std::string shown = "---<" + visible(text) + ">---\n";
                std::int16_t expected_result = kNoMatch;
                for (std::size_t i = 0; i < entries; ++i) {
                    if (id_contains(id_of(roster, i), text)) {
                        const std::string mark = "] " + std::to_string(roster.marks[i]) + "\n";
                        expected.append("MATCH(").append(text).append("): [");
                        expected.append(id_of(roster, i)).append("]-[").append(names[i]).append(mark);
                        shown.append("MATCH(").append(visible(text)).append("): [");
                        shown.append(visible(id_of(roster, i))).append("]-[").append(names[i]).append(mark);
                        expected_result = expected_result == kNoMatch ? static_cast<std::int16_t>(i) : kSeveralMatches;
                    }
                }
                Capture out;
                const std::int16_t result = list_matches(roster, index, text, out.stream);
                ASSERT_EQ(out.take(), expected) << ::testing::PrintToString(table) << " text " << text;
                ASSERT_EQ(result, expected_result);
                Capture on_terminal;
                EXPECT_EQ(list_matches(roster, index, text, on_terminal.stream, kTerminal), expected_result);
                ASSERT_EQ(without_codes(on_terminal.take()), shown)
                    << ::testing::PrintToString(table) << " text " << text;
                if (search % 3 == 0) {
                    roster.marks[random() % entries] ^= 1;
                }
            }
        }
    }
}

// On a terminal: every control byte of the search text, an ID or a name spelt out, and
// the first place of the text in each ID, letter case aside, between the highlight's codes.
TEST(ListMatches, OnATerminalSpellsOutControlsAndHighlightsTheMatch) {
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
        {"a C1 control kept whole, the match starting inside it",
         "a\xc2\x9b"
         "b n\n",
         "\x9b"
         "b",
         "---<\x9b"
         "b>---\nMATCH(\x9b"
         "b): [a{M-BM-^[b}]-[n] 0\n"},
        {"a C1 control kept whole, the match ending inside it",
         "a\xc2\x9b"
         "b n\n",
         "a\xc2", "---<a\xc2>---\nMATCH(a\xc2): [{aM-BM-^[}b]-[n] 0\n"},
        {"UTF-8 and double-byte bytes kept", "\xc3\x85sa1 \x88\x9f\n", "1",
         "---<1>---\nMATCH(1): [\xc3\x85sa{1}]-[\x88\x9f] 0\n"},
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
            Capture out;
            list_matches(roster, index, c.text, out.stream, {.shows_controls = true, .highlights = highlights});
            EXPECT_EQ(out.take(), expected) << (highlights ? "highlighted" : "without the highlight");
        }
    }
}

// The lines of everyone are kept between searches; on a terminal they are its own.
TEST(ListMatches, KeepsTheLinesOfEveryoneForTheScreenTheyWereMadeFor) {
    const Roster roster = testing::roster_of(
        "A\x1b"
        "1 a\nB1 b\n");
    const Display terminal{.shows_controls = true, .highlights = true};
    SearchIndex index;
    for (const bool on_terminal : {false, true, true, false}) {
        Capture out;
        list_matches(roster, index, "", out.stream, on_terminal ? terminal : Display{});
        EXPECT_EQ(out.take(), on_terminal ? "---<>---\nMATCH(): [A^[1]-[a] 0\nMATCH(): [B1]-[b] 0\n"
                                          : "---<>---\nMATCH(): [A\x1b"
                                            "1]-[a] 0\nMATCH(): [B1]-[b] 0\n");
    }
}

}  // namespace
}  // namespace tolvank
