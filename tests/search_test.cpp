#include <gtest/gtest.h>

#include <random>

#include "roster/search.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::Capture;
using testing::KeyString;

constexpr const char* kTable = "A1 Ann\nA2 Al\nB1 Bob\n";
constexpr const char* kPrompt = testing::kDialoguePrompt;
constexpr const char* kAlreadyPresent = "\t---- Already [Present], really? (Y='+')\n";
constexpr const char* kAlreadyAbsent = "---- Already [Absent], really? (Y='-')\n";
constexpr const char* kCancel = "--- Cancel ---\n";
constexpr const char* kBobPresent = "\tPRESENTt: [B1]-[Bob]\n";
constexpr const char* kBobAbsent = "\tABSENT: [B1]-[Bob]\n";

std::string bob_found(int mark) {
    return "---<b>---\nMATCH(b): [B1]-[Bob] " + std::to_string(mark) + "\n";
}

std::string keys_left(const KeySource& keys) {
    std::string left;
    for (int key; (key = next_key(keys, nullptr)) != kEndOfKeys;) {
        left += static_cast<char>(key);
    }
    return left;
}

struct Outcome {
    std::string output;
    std::int16_t result;
    std::uint8_t bob_mark;
    std::string keys_left;
};

Outcome search(std::string_view text, const std::string& keys, std::uint8_t bob_mark) {
    Roster roster = testing::roster_of(kTable);
    roster.marks[2] = bob_mark;
    KeyString key_string{keys};
    const KeySource key_source = key_source_of(key_string);
    SearchIndex index;
    Listing no_listing;
    Capture out;
    const std::int16_t result = search_and_mark(roster, index, text, key_source, out.stream, no_listing);
    EXPECT_EQ(roster.marks[0] + roster.marks[1], 0) << "only the entry in the dialogue may change";
    return {out.take(), result, roster.marks[2], keys_left(key_source)};
}

TEST(SearchAndMark, ListsMatchesAndOpensTheDialogueOnlyForOne) {
    Outcome none = search("Z", "+", 0);
    EXPECT_EQ(none.output, "---<Z>---\n");
    EXPECT_EQ(none.result, kNoMatch);
    EXPECT_EQ(none.keys_left, "+");

    Outcome several = search("a", "+", 0);
    EXPECT_EQ(several.output, "---<a>---\nMATCH(a): [A1]-[Ann] 0\nMATCH(a): [A2]-[Al] 0\n");
    EXPECT_EQ(several.result, kSeveralMatches);
    EXPECT_EQ(several.keys_left, "+");

    Outcome everyone = search("", "", 0);
    EXPECT_EQ(everyone.output, "---<>---\nMATCH(): [A1]-[Ann] 0\nMATCH(): [A2]-[Al] 0\nMATCH(): [B1]-[Bob] 0\n");
    EXPECT_EQ(everyone.result, kSeveralMatches);
}

TEST(SearchAndMark, EmptyTextOnOneEntryOpensItsDialogue) {
    Roster roster = testing::roster_of("X9 Xena\n");
    KeyString keys{"+"};
    SearchIndex index;
    Listing no_listing;
    Capture out;
    EXPECT_EQ(search_and_mark(roster, index, "", key_source_of(keys), out.stream, no_listing), 0);
    EXPECT_EQ(out.take(), "---<>---\nMATCH(): [X9]-[Xena] 0\n"s + kPrompt + "\tPRESENTt: [X9]-[Xena]\n");
    EXPECT_EQ(roster.marks[0], 1);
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
    const std::string alphabet = "aAbB0z[{\x82\xE0";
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
                std::int16_t expected_result = kNoMatch;
                for (std::size_t i = 0; i < entries; ++i) {
                    if (id_contains(id_of(roster, i), text)) {
                        expected += "MATCH(" + text + "): [" + std::string(id_of(roster, i)) + "]-[" + names[i] + "] " +
                                    std::to_string(roster.marks[i]) + "\n";
                        expected_result = expected_result == kNoMatch ? static_cast<std::int16_t>(i) : kSeveralMatches;
                    }
                }
                Capture out;
                const std::int16_t result = list_matches(roster, index, text, out.stream);
                ASSERT_EQ(out.take(), expected) << ::testing::PrintToString(table) << " text " << text;
                ASSERT_EQ(result, expected_result);
                if (search % 3 == 0) {
                    roster.marks[random() % entries] ^= 1;
                }
            }
        }
    }
}

TEST(SearchAndMark, DialogueKeys) {
    struct Case {
        const char* what;
        std::string keys;
        std::uint8_t mark_before;
        std::string dialogue;  // what follows the match lines
        std::int16_t result;
        std::uint8_t mark_after;
    };
    const std::string p = kPrompt;
    const Case cases[] = {
        {"+ marks present", "+", 0, p + kBobPresent, 2, 1},
        {"- on a never-marked entry asks first", "--", 0, p + kAlreadyAbsent + kBobAbsent, 2, 0},
        {"- on a present entry marks absent at once", "-", 1, p + kBobAbsent, 2, 0},
        {"+ on a present entry asks; + confirms", "++", 1, p + kAlreadyPresent + kBobPresent, 2, 1},
        {"another answer goes back to the prompt, not out", "+- ", 1, p + kAlreadyPresent + p + kCancel, -1, 1},
        {"space at the question does not cancel", "- --", 0, p + kAlreadyAbsent + p + kAlreadyAbsent + kBobAbsent, 2,
         0},
        {"space cancels", " +", 0, p + kCancel, -1, 0},
        {"other keys prompt again", "x\r.+", 0, p + p + p + p + kBobPresent, 2, 1},
        {"a special key's 0 prompts again, its second code counts", "\0+"s, 0, p + p + kBobPresent, 2, 1},
        {"a special key's 0 is a wrong answer", "+\0++"s, 1, p + kAlreadyPresent + p + kAlreadyPresent + kBobPresent, 2,
         1},
        {"the end of the keys cancels at the prompt", "", 1, p + kCancel, -1, 1},
        {"the end of the keys cancels at the Already Absent question", "-", 0, p + kAlreadyAbsent + kCancel, -1, 0},
        {"the end of the keys cancels at the Already Present question", "+", 1, p + kAlreadyPresent + kCancel, -1, 1},
        {"the end of the keys after other keys", "x\0y"s, 0, p + p + p + p + kCancel, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = search("b", c.keys, c.mark_before);
        EXPECT_EQ(outcome.output, bob_found(c.mark_before) + c.dialogue);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.bob_mark, c.mark_after);
    }
}

}  // namespace
}  // namespace tolvank
