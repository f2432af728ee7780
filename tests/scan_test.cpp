// The scanner's mode in the core: which lines of keys name which entry, and which end the
// roll call, whatever bytes a scanner or a person sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/key_source.hpp"
#include "core/roster.hpp"
#include "core/scan.hpp"
#include "core/visible.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;

// An ID inside others (0102), IDs that differ in case alone (ab1, AB1, aB1), one that
// only folds to another's (Xy), and one starting with the quit key.
constexpr const char* kTable = "010231 Anna\n010245 Bo\n0102 Cy\nab1 Dee\nAB1 Eve\naB1 Fay\nXy Gus\n.5 Hal\n15 Ida\n";

// What each line ended in, as a word: the entry's number, "?" and the line for an ID of
// no entry, "*" and the line for several, "end".
std::vector<std::string> scanned(std::string_view keys, bool end_of_keys = false) {
    const Roster roster = testing::roster_of(kTable);
    const ScanIndex index = scan_index_of(roster);
    ScanLine line;
    std::vector<std::string> found;
    std::vector<int> codes(keys.begin(), keys.end());
    for (int& code : codes) {
        code = static_cast<unsigned char>(code);
    }
    if (end_of_keys) {
        codes.push_back(kEndOfKeys);
    }
    for (const int code : codes) {
        if (line.ended) {
            found.push_back("key after the end");
            break;
        }
        const ScanStep step = feed_scan_key(line, index, roster, code);
        switch (step.what) {
            case Scanned::found: found.push_back(std::to_string(step.entry)); break;
            case Scanned::unknown: found.push_back("?" + step.line); break;
            case Scanned::several: found.push_back("*" + step.line); break;
            case Scanned::ended: found.push_back("end"); break;
            case Scanned::nothing:
            case Scanned::typed: break;
        }
    }
    return found;
}

TEST(Scan, EachLineIsOneWholeIdLetterCaseAside) {
    struct Case {
        std::string keys;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"010245\r"s, {"1"}},
        {"0102\r"s, {"2"}},  // whole: not the two IDs it lies inside
        {"010\r"s, {"?010"}},
        {"010245\r\n0102\n"s, {"1", "2"}},  // CR LF is one line end, an empty line nothing
        {"\r\n\n\r"s, {}},
        {"xy\rXY\r"s, {"6", "6"}},              // folded to an ID of one entry
        {"AB1\rab1\raB1\r"s, {"4", "3", "5"}},  // the very bytes win over their case variants
        {"Ab1\r"s, {"*Ab1"}},                   // only variants, several of them: none is taken
        {".5\r"s, {"7"}},                       // the quit key begins an ID like any byte
        {".\r"s, {"?."}},
        {". "s, {"end"}},
        {"010245\r. "s, {"1", "end"}},
        {". x"s, {"end", "key after the end"}},
        {"x. "s, {}},             // the quit key ends only a line of its own
        {"0103\b2\r"s, {"2"}},    // Backspace takes back a byte
        {"01022\x7F\r"s, {"2"}},  // and DEL
        {"\b\b0102\r"s, {"2"}},   // on an empty line it does nothing
        {"01\0H02\r"s, {"2"}},    // a special key's two codes are no bytes of the line
        {"010245 \r"s, {"?010245 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.keys));
        EXPECT_EQ(scanned(c.keys), c.found);
    }
}

TEST(Scan, ALineLongerThanAnyIdIsNoIdHoweverItEnds) {
    EXPECT_EQ(scanned("0102459\r"), (std::vector<std::string>{"?0102459"}));
    // Past one byte more the line is cut, and what it kept is no ID even when taken back to one.
    EXPECT_EQ(scanned("010245999999\b\b\b\b\b\b\r"), (std::vector<std::string>{"?0"}));
    EXPECT_EQ(scanned(std::string(100000, '1') + "\r0102\r"),
              (std::vector<std::string>{"?" + std::string(7, '1'), "2"}));
}

TEST(Scan, TheEndOfTheKeysEndsTheRollCallWhateverTheLineHolds) {
    EXPECT_EQ(scanned("0102", true), (std::vector<std::string>{"end"}));
    EXPECT_EQ(scanned("", true), (std::vector<std::string>{"end"}));
    EXPECT_EQ(scanned("0102\r0", true), (std::vector<std::string>{"2", "end"}));
}

TEST(Scan, TheIndexFindsEveryEntryOfALargeTableByItsIdAlone) {
    std::string table;
    for (int entry = 0; entry < 32767; ++entry) {
        table += "id" + std::to_string(entry) + " n\n";
    }
    const Roster roster = testing::roster_of(table);
    const ScanIndex index = scan_index_of(roster);
    for (std::size_t entry = 0; entry < entry_count(roster); entry += 97) {
        const std::string upper = "ID" + std::to_string(entry);
        EXPECT_EQ(entries_with_id(index, roster, upper), std::vector<std::size_t>{entry});
    }
    EXPECT_TRUE(entries_with_id(index, roster, "id32767").empty());
    EXPECT_TRUE(entries_with_id(index, roster, "id").empty());
}

}  // namespace
}  // namespace tolvank
