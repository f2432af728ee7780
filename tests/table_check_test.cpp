/*
 * Holds the table check to its exact messages and to independent answers about which entries a
 * search can single out. The first tests run a table through the loader and then the checker, and
 * compare line, text and order of the findings, in full or in brief. The later ones draw random
 * IDs and compare reachability(), its two ways by the IDs' ends and its index with a brute-force
 * count over typable texts, and the check with the roll call's own dialogue. Seeds are fixed, and
 * each random round traces its table or IDs, so a failure can be repeated by hand.
 */
#include "core/table_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/roster.hpp"
#include "core/search.hpp"
#include "core/visible.hpp"
#include "support.hpp"
#include "table_model.hpp"
#include "typed_model.hpp"

namespace tolvank {
namespace {

using namespace std::literals;
using testing::repeated;

// The check of `bytes`, with the loader's verdict on the same bytes, as --check runs it.
TableCheck checked(std::string_view bytes, bool* loaded_out = nullptr) {
    // Passed to the check only when the load succeeded; a refused table is checked with a null
    // roster, from its bytes alone.
    Roster roster;
    const bool loaded = testing::load_stream(roster, testing::stream_of(bytes));
    if (loaded_out != nullptr) {
        *loaded_out = loaded;
    }
    return check_table_bytes(bytes, false, loaded ? &roster : nullptr);
}

using Lines = std::vector<std::pair<std::size_t, std::string>>;

struct Case {
    const char* what;
    std::string table;
    Lines findings;
    bool abnormal;
    std::size_t entries;
    std::size_t unmarkable;
};

// Compares the findings as one ordered list, so a missing, extra or misplaced finding fails as
// surely as a wrong text. The checks are EXPECTs: one run shows the findings and all three totals
// of a case, with its name from the trace.
void expect_findings(const Case& c) {
    SCOPED_TRACE(c.what);
    const TableCheck check = checked(c.table);
    Lines found;
    for (const Finding& finding : check.findings) {
        found.emplace_back(finding.line, finding.text);
    }
    EXPECT_EQ(found, c.findings);
    EXPECT_EQ(check.abnormal, c.abnormal);
    EXPECT_EQ(check.entries, c.entries);
    EXPECT_EQ(check.unmarkable, c.unmarkable);
}

// The ending shared by the line findings that make the loader refuse a table. A message without
// it, such as the Ctrl-Z one below, leaves the table loadable.
const std::string kAbnormal = "; the table is abnormal";
const std::string kCtrlZDrops = "a Ctrl-Z byte ends the table here, and the lines after it are never read: take it out";

std::string one_field(const std::string& field) {
    return "one field only (" + field + "): a line holds an ID and a name" + kAbnormal;
}

std::string blank_before(std::size_t entry_line) {
    return "blank line before the entry on line " + std::to_string(entry_line) +
           ": blank lines may only follow the last entry" + kAbnormal;
}

std::string same_id(std::size_t line, const std::string& id) {
    return "the same ID as line " + std::to_string(line) + ", \"" + id +
           "\": no search finds either alone; give every person an ID of their own";
}

std::string same_id_case(std::size_t line, const std::string& id) {
    return "the same ID as line " + std::to_string(line) + ", \"" + id +
           "\", letter case aside: no search finds either alone; give every person an ID of their own";
}

// The cures that end a finding of an entry that can never be the only match.
const std::string kCureDigits = "; give every ID the same number of digits (01 for 1)";
// For IDs that are not all numbers, where padding with zeros would be no help; the digits cure
// above goes with tables of plain numbers.
const std::string kCureParts = "; make no ID a part of another (IDs of one length never are)";
const std::string kCureShorter = "; make the IDs shorter, or unlike each other sooner";

// Leaves the cure off, because callers append the one that suits the table: the digits for
// numbers, the parts for other IDs, or a longer remark when a leading '.' is to blame.
std::string never_alone(const std::string& id, const std::string& other, std::size_t line) {
    return "\"" + id + "\" can never be the only match: every text that finds it also finds \"" + other +
           "\" on line " + std::to_string(line);
}

TEST(TableCheck, EveryReasonOfAnAbnormalTableWithItsLine) {
    const Case cases[] = {
        {"a clean table", "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n", {}, false, 3, 0},
        {"blank lines after the last entry are fine", "01 Anna\n02 Bo\n\n \t\n", {}, false, 2, 0},
        {"each line of one field",
         "01 Anna\n02\n03 Cleo\n   04   \n",
         {{2, one_field("02")}, {4, one_field("04")}},
         true,
         2,
         2},
        {"every blank line before an entry, with the entry after it",
         "\n01 Anna\n\n  \n02 Bo\n03 Cleo\n\n",
         {{1, blank_before(2)}, {3, blank_before(5)}, {4, blank_before(5)}},
         true,
         3,
         3},
        {"no entries at all", "", {{0, "no entries: the table is abnormal"}}, true, 0, 0},
        {"blank lines only", "\n \r\n\t\n", {{0, "no entries: the table is abnormal"}}, true, 0, 0},
        {"one field only, and so no entries",
         "Anna\n",
         {{0, "no entries: the table is abnormal"}, {1, one_field("Anna")}},
         true,
         0,
         0},
        {"CR LF line ends count lines as LF does", "01 Anna\r\n\r\n02 Bo\r\n", {{2, blank_before(3)}}, true, 2, 2},
        {"nothing after a Ctrl-Z is read, and the lines it drops are a finding",
         "01 Anna\n02 B\x1A\nbad\n\n03 C\n",
         {{2, kCtrlZDrops}},
         false,
         2,
         0},
        {"a Ctrl-Z at the end, as DOS ends a file, drops nothing", "01 Anna\n02 B\n\x1A\r\n\x1A", {}, false, 2, 0},
    };
    for (const Case& c : cases) {
        expect_findings(c);
    }
}

TEST(TableCheck, TheEntryPast32767) {
    std::string table;
    // Six digits in each ID, from 100000 on, so that no ID lies inside another and the limit is
    // the one thing to report. Two entries too many still give a single finding, at the first one
    // past the limit, 32768.
    for (std::size_t i = 0; i < kMaxEntries + 2; ++i) {
        table += std::to_string(100000 + i) + " n\n";
    }
    expect_findings({"32769 entries",
                     table,
                     {{32768, "entry 32768: a table holds at most 32767 entries" + kAbnormal}},
                     true,
                     32769,
                     32769});
    // Each line is 9 bytes, so this cuts 18 and leaves exactly 32767 entries, the largest table
    // accepted.
    table.resize(table.size() - 2 * std::string("100000 n\n").size());
    expect_findings({"32767 entries", table, {}, false, 32767, 0});
}

TEST(TableCheck, EntriesThatCanNeverBeMarked) {
    // An entry is unmarkable when no text that can be typed finds it alone. The witness named is
    // the first other line that holds it: "1" lies in 10, 11 and 12 and is told of 10. For ".5"
    // what can be typed is "5", which 15 holds too; "5.1" can be typed whole, and 15 does not hold
    // it. Twins are told as the same ID, each naming the other.
    const Case cases[] = {
        {"IDs 1 to 12: 1 lies in 10, 11 and 12",
         "1 a\n2 b\n3 c\n4 d\n5 e\n6 f\n7 g\n8 h\n9 i\n10 j\n11 k\n12 l\n",
         {{1, never_alone("1", "10", 10) + kCureDigits}, {2, never_alone("2", "12", 12) + kCureDigits}},
         false,
         12,
         2},
        {"the same ID twice, letter case aside",
         "3a01 Anna\n3B02 Bo\n3A01 Cleo\n3B02 Dan\n",
         {{1, same_id_case(3, "3A01")}, {2, same_id(4, "3B02")}, {3, same_id_case(1, "3a01")}, {4, same_id(2, "3B02")}},
         false,
         4,
         4},
        {"an ID in the middle of another",
         "A7B Anna\n7 Bo\nZ Cleo\n",
         {{2, never_alone("7", "A7B", 1) + kCureParts}},
         false,
         3,
         1},
        {"a leading '.' is never typed first: .5 needs 5, which lies in 15",
         ".5 Anna\n15 Bo\n",
         {{1, never_alone(".5", "15", 2) +
                  "; it starts with '.', which no search text starts with, so only \"5\" of it can be typed: start "
                  "the ID with another byte"}},
         false,
         2,
         1},
        {"a '.' later in an ID is typed like any key", "5.1 Anna\n15 Bo\n", {}, false, 2, 0},
        {"an ID of dots only",
         ".. Anna\nA Bo\n",
         {{1, "\"..\" can never be found: a search text cannot start with '.'; give it a byte other than '.'"}},
         false,
         2,
         1},
        {"a single entry is always found alone", "1 Anna\n", {}, false, 1, 0},
    };
    for (const Case& c : cases) {
        expect_findings(c);
    }
}

TEST(TableCheck, AnIdLongerThanTheLongestSearch) {
    // Every window of 127 bytes of the long ID lies in one of the two others.
    const std::string x = repeated("a", 127);
    const std::string y = repeated("a", 127) + "b" + repeated("a", 127);
    // The windows of 127 bytes that leave out the final 'y' lie in the second ID; the one that
    // takes it in, 126 a's and the 'y', lies in the third. So no text short enough to type finds
    // the first ID alone, though no other ID holds it whole. The second lies whole in the first.
    // The third has "yz" to itself and can be marked.
    expect_findings({"no window of it lies alone",
                     x + "b" + x + "y N\n" + y + " N\n" + x + "yz N\n",
                     {{1, "\"" + x + "b" + x +
                              "y\" can never be the only match: every text of up to 127 bytes that "
                              "finds it also finds another ID, such as \"" +
                              y + "\" on line 2" + kCureShorter},
                      {2, never_alone(y, x + "b" + x + "y", 1) + kCureParts}},
                     false,
                     3,
                     2});
    // Its one full window that starts at a typable byte lies in the other ID, but the
    // part after its '.' does not.
    const std::string held = "Q." + repeated("c", 125);
    // `held` is 127 bytes, so the window from 'Q' stops just short of the 'd'. The next would
    // start with the '.', which cannot be typed first. What remains after it, 125 c's and the 'd',
    // is unique, so the longer ID can be marked and the shorter one cannot.
    expect_findings({"only the part after a '.' lies alone",
                     held + "d N\n" + held + " N\n",
                     {{2, never_alone(held, held + "d", 1) + kCureParts}},
                     false,
                     2,
                     1});
    // One byte short of the longest search: 127 c's can still be typed, and they lie in the ID of
    // 200 but not in this one.
    const std::string c126 = repeated("c", 126);
    expect_findings({"a window of it lies alone",
                     repeated("c", 200) + " N\n" + c126 + " N\n",
                     {{2, never_alone(c126, repeated("c", 200), 1) + kCureParts}},
                     false,
                     2,
                     1});
}

TEST(TableCheck, TheQuestionOpensBeforeTheIdIsTyped) {
    // Positions count keys from 1. After 7 keys, "2024-3X", one entry is left and the question
    // opens; key 8 is the ID's second dash, which answers it. The first dash, key 5, comes while
    // both entries still match and is plain search text.
    const std::string dash =
        "typed key by key, \"2024-3X-001\" opens the question at \"2024-3X\", and its key 8, '-', answers it: stop "
        "typing when the question shows, or use IDs without + and -";
    // The two kinds exclude each other: "A-1" lies in "XA-1" and can never be left alone, so it is
    // told as unmarkable and gets no finding about its dash. These findings are advice, so the
    // entries they name do not count as unmarkable. In "20-1" the dash is key 3 and the question
    // opens at key 4, after it.
    const Case cases[] = {
        {"a dash after the point where one entry matches",
         "2024-3X-001 Anna\n2024-3Y-001 Bo\n",
         {{1, dash},
          {2,
           "typed key by key, \"2024-3Y-001\" opens the question at \"2024-3Y\", and its key 8, '-', answers it: stop "
           "typing when the question shows, or use IDs without + and -"}},
         false,
         2,
         0},
        {"a plus after other keys",
         "AB1x+ Anna\nAB2 Bo\n",
         {{1,
           "typed key by key, \"AB1x+\" opens the question at \"AB1\", and its key 5, '+', answers it: stop typing "
           "when the question shows, or use IDs without + and -"}},
         false,
         2,
         0},
        {"dashes before the point where it opens are search keys", "20-1 Anna\n20-2 Bo\n", {}, false, 2, 0},
        {"an ID that lies in another cannot open it early",
         "A-1 Anna\nXA-1 Bo\n",
         {{1, never_alone("A-1", "XA-1", 2) + kCureParts},
          {2,
           "typed key by key, \"XA-1\" opens the question at \"X\", and its key 3, '-', answers it: stop typing when "
           "the question shows, or use IDs without + and -"}},
         false,
         2,
         1},
    };
    for (const Case& c : cases) {
        expect_findings(c);
    }
}

TEST(TableCheck, PartsOfLinesLeftOutAndOtherFormats) {
    // The field split takes "01,Anna" for the ID and "Berg" for the name, so such a table loads
    // without complaint. The sign is the share of IDs with a comma: two of two are enough, while
    // one of two, in the case "0,1 Anna", is not.
    const std::string csv =
        "2 of the 2 IDs hold a comma: the table looks like comma-separated values; make a table of it with tolvank "
        "--import";
    // A finding on the whole table replaces those on its lines where they follow from it: the file
    // with CR alone is one long line, and its surplus fields are not told. The literals with zero
    // bytes carry the s suffix, since a plain literal would end at the first of them. In "0\0002"
    // the octal escape takes three digits, so the bytes are '0', zero, '2'.
    const Case cases[] = {
        {"a name of two words and more",
         "01 Anna Berg\n02 Bo\n03\tCleo  de  Vries \r\n",
         {{1, "more than two fields: \"Berg\" is left out (a name is one word: join its words with _)"},
          {3, "more than two fields: \"de  Vries\" is left out (a name is one word: join its words with _)"}},
         false,
         3,
         0},
        {"zero bytes",
         "01 A\0nna x\n0\0002 Bo\n"s,
         {{1, "a zero byte: the rest of the line is ignored"},
          {2, "a zero byte: the rest of the line is ignored"},
          {2, one_field("0")}},
         true,
         1,
         1},
        {"comma-separated values", "01,Anna Berg\n02,Bo Ek\n", {{0, csv}}, false, 2, 0},
        {"semicolons in every ID",
         "01;Anna X\n02;Bo Y\n",
         {{0,
           "2 of the 2 IDs hold a semicolon: the table looks like semicolon-separated values; make a table of it with "
           "tolvank --import"}},
         false,
         2,
         0},
        {"a comma in some IDs only", "0,1 Anna\n02 Bo\n", {}, false, 2, 0},
        {"one line, its ID with a comma: the count agrees with it",
         "01,Anna Berg\n",
         {{0,
           "1 of the 1 ID holds a comma: the table looks like comma-separated values; make a table of it with tolvank "
           "--import"}},
         false,
         1,
         0},
        {"one line, its ID with a semicolon",
         "01;Anna Berg\n",
         {{0,
           "1 of the 1 ID holds a semicolon: the table looks like semicolon-separated values; make a table of it "
           "with tolvank --import"}},
         false,
         1,
         0},
        {"lines that end in CR alone",
         "01 Anna\r02 Bo\r03 Cleo\r",
         {{0,
           "lines end in CR alone (an old Macintosh text file): the roll call reads them as one line; convert the "
           "line ends to LF"}},
         false,
         1,
         0},
        {"a CR inside a line of a table of LF lines is no line end, and hides nothing",
         "01 Anna\rBerg\n01 Bo\n02 Cleo\n",
         {{1, same_id(2, "01")}, {2, same_id(1, "01")}},
         false,
         3,
         2},
        {"a UTF-16 byte order mark",
         "\xFF\xFE"s + "0\0001\0 \0A\0\n\0"s,
         {{1,
           "a UTF-16 byte order mark: the table is UTF-16 text, which does not load; make a table of it with tolvank "
           "--import"}},
         true,
         0,
         0},
    };
    for (const Case& c : cases) {
        expect_findings(c);
    }
}

// Only the first entry is judged this way in the cases below, by a known header word or by letters
// where the other IDs hold digits. The line still loads as an entry and is counted as one.
std::string header_row(const std::string& id) {
    return "a header row, it seems: \"" + id +
           "\" is unlike the other IDs, and the roll call takes the line for a person; delete the line";
}

// `id` and `name` are what the roll call makes of the line once the empty cell is skipped: "41",
// nothing, "3A" turns into the ID 41 with the name 3A.
std::string empty_cell(const std::string& id, const std::string& name) {
    return "an empty cell: the roll call takes \"" + id + "\" for the ID and \"" + name +
           "\" for the name; fill the cell in, or take out the empty column";
}

// `rest` is what the line holds after the name. The same surplus is told as extra words of a name
// instead when the table gives no sign of a third column.
std::string third_column(const std::string& rest) {
    return "a third column: \"" + rest +
           "\" is left out (a table has two columns, the ID and the name: take out the others)";
}

// `field` is "ID" or "name", and `effect` says what the worst of the bytes does. The bytes are
// quoted raw here; shown() makes them visible when a finding is printed.
std::string control_bytes(const char* field, const std::string& bytes, const char* effect) {
    return std::string("control bytes in the ") + field + " \"" + bytes + "\": " + effect +
           "; take them out of the table";
}

const char* const kEscape = "an escape sequence that a terminal acts on";

TEST(TableCheck, WhatSpreadsheetExportsLeaveInATable) {
    // Two IDs of three hold a comma, the header row's "Nr" being the third. That is enough, so one
    // header line does not hide the format.
    const std::string commas =
        "2 of the 3 IDs hold a comma: the table looks like comma-separated values; make a table of it with tolvank "
        "--import";
    const Case cases[] = {
        {"a header word, before the rest of its line",
         "ID Name Class\n01 Anna 3A\n02 Bo 3B\n",
         {{1, header_row("ID")}, {1, third_column("Class")}, {2, third_column("3A")}, {3, third_column("3B")}},
         false,
         3,
         0},
        {"a header word with its dot, after a blank line",
         "\nNo. Name\n1 Anna\n2 Bo\n",
         {{1, blank_before(2)}, {2, header_row("No.")}},
         true,
         3,
         3},
        {"letters where every other ID holds a digit",
         "Klass Elev\n3A01 Anna\n3A02 Bo\n",
         {{1, header_row("Klass")}},
         false,
         3,
         0},
        {"letters among letters are IDs", "Anna x\nBo y\nCleo z\n", {}, false, 3, 0},
        {"a header word among IDs of letters, in any letter case",
         "NaMe Id\nAnna x\nBo y\n",
         {{1, header_row("NaMe")}},
         false,
         3,
         0},
        {"a header word spelt with marks, before a single other ID",
         "Student_ID Name\n01 Anna\n",
         {{1, header_row("Student_ID")}},
         false,
         2,
         0},
        {"a word that is also a name is an ID", "Guest x\nAnna y\n", {}, false, 2, 0},
        {"a header word with a digit is an ID", "No1 x\nAnna y\n", {}, false, 2, 0},
        {"letters before a single other ID are too few to tell", "Anna x\n01 y\n", {}, false, 2, 0},
        {"empty cells of a table of three columns: before the name, and before the ID",
         "40\tAnna\t3A\n41\t\t3A\n\t42\tBo\n43\tCleo\n44\tDan\n45\tEva\n",
         {{1, third_column("3A")}, {2, empty_cell("41", "3A")}, {3, empty_cell("42", "Bo")}},
         false,
         6,
         0},
        {"most lines of three cells between tabs, or a quoted one: a spreadsheet's export, and a header row",
         "ID\tName\tClass\n40\tAnna\t3A\n41\t\"Bo\"\n42\tCleo\n",
         {{0,
           "3 of the 4 lines hold three cells or more, or a quoted one, between tabs: the table looks like "
           "tab-separated values; make a table of it with tolvank --import"},
          {1, header_row("ID")}},
         false,
         4,
         0},
        {"one line of three cells between tabs: the count agrees with it",
         "40\tAnna\t3A\n",
         {{0,
           "1 of the 1 line holds three cells or more, or a quoted one, between tabs: the table looks like "
           "tab-separated values; make a table of it with tolvank --import"}},
         false,
         1,
         0},
        {"one cell over lines, quoted between tabs, is a spreadsheet's export too: its next line is no person",
         "ID\tName\n40\t\"Anna\nBerg Ek\"\n41\tBo\n42\tCleo\n43\tDan\n",
         {{0,
           "1 of the 6 lines holds three cells or more, or a quoted one, between tabs: the table looks like "
           "tab-separated values; make a table of it with tolvank --import"},
          {1, header_row("ID")}},
         false,
         6,
         0},
        {"a quote after a tab that no later line closes goes over no lines: the line's own finding stands",
         "40\t\"Bo Ek\n41\tCy\n42\tDan\n43\tEva\n",
         {{1, "more than two fields: \"Ek\" is left out (a name is one word: join its words with _)"}},
         false,
         4,
         0},
        {"in a table of two columns two tabs are a wider gap", "1\t\tAnna\n200\tBo\n", {}, false, 2, 0},
        {"spaces and one tab make no empty cell", "40 \t Anna\n41  Bo\n", {}, false, 2, 0},
        {"a third column on every line, even set apart by spaces",
         "01 Anna 3A\n02 Bo 3B\n",
         {{1, third_column("3A")}, {2, third_column("3B")}},
         false,
         2,
         0},
        {"a cell after a tab is a column, words after a space are a name",
         "01\tAnna\t3A\n02\tBo Ek\n03\tCleo\n",
         {{1, third_column("3A")},
          {2, "more than two fields: \"Ek\" is left out (a name is one word: join its words with _)"}},
         false,
         3,
         0},
        {"most IDs hold a comma, though a header row has none: the rest follows from it, but for the header "
         "and the entry that cannot be marked, which --all names",
         "Nr Name\n1,Ann x\n11,Ann y\n",
         {{0, commas}, {1, header_row("Nr")}, {2, never_alone("1,Ann", "11,Ann", 3) + kCureParts}},
         false,
         3,
         1},
        {"an abnormal table's entries are judged too",
         "01 Anna\n02\n01 Bo\n",
         {{1, same_id(3, "01")}, {2, one_field("02")}, {3, same_id(1, "01")}},
         true,
         2,
         2},
    };
    for (const Case& c : cases) {
        expect_findings(c);
    }
}

// The names of a fault hunt, each of which a terminal acted on.
TEST(TableCheck, ControlBytesInIdsAndNames) {
    const char* const shift = "a character-set switch that garbles what a terminal shows after it";
    const char* const other = "control codes that a terminal acts on";
    // Where bytes could be told in more than one way, the escape sequence is named first. C2 9B is
    // the UTF-8 form of the one-byte control that opens a sequence as ESC [ does, so it counts as
    // one; C2 85 is a control too but opens none. The literal is split after \x9B because a hex
    // escape would swallow the '2' that follows. Bytes such as 83 65 are no controls, though 83 is
    // above 7F.
    const Case cases[] = {
        {"escape sequences, a C1 control, a character-set switch, DEL",
         "01 \x1B]2;owned\x07\n"
         "02 x\x1B]52;c;Y3VybA==\x07\n"
         "\x1B[?1000h Cleo\n"
         "04 \x1B[6n\n"
         "05 Eva\x1B[2K\n"
         "06 Bo\x0E\n"
         "07 \xC2\x9B"
         "2J\n"
         "08 a\x7F\x01\n"
         "09 \xC2\x85x\n",
         {{1, control_bytes("name", "\x1B]2;owned\x07", kEscape)},
          {2, control_bytes("name", "x\x1B]52;c;Y3VybA==\x07", kEscape)},
          {3, control_bytes("ID", "\x1B[?1000h", kEscape)},
          {4, control_bytes("name", "\x1B[6n", kEscape)},
          {5, control_bytes("name", "Eva\x1B[2K", kEscape)},
          {6, control_bytes("name", "Bo\x0E", shift)},
          {7, control_bytes("name",
                            "\xC2\x9B"
                            "2J",
                            kEscape)},
          {8, control_bytes("name", "a\x7F\x01", other)},
          {9, control_bytes("name", "\xC2\x85x", other)}},
         false,
         9,
         0},
        {"UTF-8 and double-byte names hold none", "01 \xC3\x85sa\n02 \x83\x65\x83\x4C\n", {}, false, 2, 0},
    };
    for (const Case& c : cases) {
        expect_findings(c);
    }
}

// The findings of `table` as --check tells them by default.
Lines brief_of(const std::string& table) {
    // Same shape as the list in expect_findings(), but after in_brief() has folded the kinds found
    // many times, so expected texts can be compared line for line.
    Lines found;
    for (const Finding& finding : in_brief(checked(table).findings)) {
        found.emplace_back(finding.line, finding.text);
    }
    return found;
}

std::string lines_of(const std::string& line, int count) {
    std::string table;
    for (int i = 0; i < count; ++i) {
        table += line;
    }
    return table;
}

// Ends each folded message; a finding told by itself does not carry it, which is how the lists
// below tell the two apart.
const std::string kAll = " (--check --all lists every one)";

TEST(TableCheck, AKindFoundManyTimesIsToldOnceWithItsCountExamplesAndCure) {
    std::string numbers;
    for (int id = 1; id <= 32767; ++id) {
        numbers += std::to_string(id) + " N\n";
    }
    // Each number from 1 to 9999 lies in a longer one: for a number of four digits, put a 1 in
    // front, as 9999 in 19999, which is below 32767. The numbers of five digits are the longest
    // and lie in none. That makes 9999 findings.
    EXPECT_EQ(checked(numbers).findings.size(), 9999U);
    EXPECT_EQ(brief_of(numbers),
              (Lines{{1,
                      "9999 IDs inside longer ones, such as \"1\" (line 1) in \"10\" (line 10), \"2\" (line 2) in "
                      "\"12\" (line 12), \"3\" (line 3) in \"13\" (line 13): no search finds them alone; give every "
                      "ID the same number of digits" +
                          kAll}}));
    // Four of a kind are told each; a fifth makes them one.
    std::string four;
    std::string five;
    for (int id = 11; id <= 15; ++id) {
        (id < 15 ? four : five) += std::to_string(id) + " a b\n";
    }
    five = four + five;
    EXPECT_EQ(brief_of(four).size(), 4U);
    EXPECT_EQ(brief_of(five),
              (Lines{{1,
                      "5 lines with a third column, such as \"b\" (line 1), \"b\" (line 2), \"b\" (line 3): it is "
                      "left out (a table has two columns, the ID and the name: take out the others)" +
                          kAll}}));
    // Like Case, but with the brief list alone; the totals are the concern of the tests above.
    struct Told {
        const char* what;
        std::string table;
        Lines brief;
    };
    const Told cases[] = {
        {"each kind at its first line, among findings told each",
         "x1-1 a\n" + lines_of("AB a\n", 5) + "\nzz a\n" + lines_of("q\n", 5),
         {{1,
           "typed key by key, \"x1-1\" opens the question at \"x\", and its key 3, '-', answers it: stop typing when "
           "the question shows, or use IDs without + and -"},
          {2,
           "5 entries with the same ID as another line, such as \"AB\" (lines 3 and 2), \"AB\" (lines 4 and 2), "
           "\"AB\" (lines 5 and 2): no search finds them alone; give every person an ID of their own" +
               kAll},
          {7, blank_before(8)},
          {9,
           "5 lines of one field only, such as \"q\" (line 9), \"q\" (line 10), \"q\" (line 11): a line holds an "
           "ID and a name; the table is abnormal" +
               kAll}}},
        {"blank lines, zero bytes, dots",
         lines_of("\n", 5) + "a\0 x\n"s + lines_of(".. x\n", 5) + "b\0 x\n"s + lines_of("a.\0 x\n"s, 3),
         {{1,
           "5 blank lines before an entry, such as line 1, line 2, line 3: blank lines may only follow the last "
           "entry; the table is abnormal" +
               kAll},
          {6, "5 lines with a zero byte, such as line 6, line 12, line 13: the rest of each is ignored" + kAll},
          {6,
           "5 lines of one field only, such as \"a\" (line 6), \"b\" (line 12), \"a.\" (line 13): a line holds an "
           "ID and a name; the table is abnormal" +
               kAll},
          {7,
           "5 IDs of dots only, such as \"..\" (line 7), \"..\" (line 8), \"..\" (line 9): a search text cannot "
           "start with '.', so they are never found" +
               kAll}}},
        {"empty cells, control bytes, IDs inside others, early questions",
         "\tQ1\tx\x1B\t3A\n\tQ2\tx\x1B\n\tQ3\tx\x1B\n\tQ4\tx\x1B\n\tQ5\tx\x1B\n"
         "XQ1Y y\nXQ2Y y\nXQ3Y y\nXQ4Y y\nXQ5Y y\nBAx-1 y\nBAy-1 y\nBAz-1 y\nBAw-1 y\nBAv-1 y\n",
         {{1, third_column("3A")},
          {1,
           "5 lines with an empty cell, such as line 1, line 2, line 3: the next cell takes its place; fill the "
           "cells in, or take out the empty column" +
               kAll},
          {1,
           "5 IDs and names with control bytes, which a terminal acts on, such as \"x\x1B\" (line 1), \"x\x1B\" "
           "(line 2), \"x\x1B\" (line 3): take them out of the table" +
               kAll},
          {1,
           "5 IDs inside other IDs, such as \"Q1\" (line 1) in \"XQ1Y\" (line 6), \"Q2\" (line 2) in \"XQ2Y\" "
           "(line 7), \"Q3\" (line 3) in \"XQ3Y\" (line 8): no search finds them alone; make no ID a part of "
           "another (IDs of one length never are)" +
               kAll},
          {11,
           "5 IDs that open the question before they are typed in full, such as \"BAx-1\" (line 11) at \"BAx\", "
           "\"BAy-1\" (line 12) at \"BAy\", \"BAz-1\" (line 13) at \"BAz\": a later + or - of theirs answers it; "
           "stop typing when the question shows, or use IDs without + and -" +
               kAll}}},
    };
    for (const Told& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(brief_of(c.table), c.brief);
    }
}

TEST(TableCheck, ShownMakesEveryByteThatATerminalActsOnVisible) {
    // The notation is that of cat -v: ^X for a control, M- for a byte with the high bit, followed
    // by the byte less 80 hex. C2 9B becomes M-B (42 is 'B') and M-^[ (1B is ESC). Well-formed
    // UTF-8 stays as it is, except for C1 controls and the byte order mark; the malformed cases
    // check that each bad byte is written out instead of passed on.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\tb", "a^Ib"},
        {"\x1B]2;owned\x07", "^[]2;owned^G"},
        {"\xC2\x9B"
         "2J",
         "M-BM-^[2J"},
        {"\x7F", "^?"},
        {"\xEF\xBB\xBFID", "M-oM-;M-?ID"},
        {"\xFF\xFES", "M-^?M-~S"},
        {"\xC3\x85sa \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC3\x85sa \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {"\x83\x65", "M-^Ce"},                    // Shift-JIS is no UTF-8
        {"\xE6\x97", "M-fM-^W"},                  // cut short
        {"\xED\xA0\x80", "M-mM- M-^@"},           // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "M-tM-^PM-^@M-^@"},  // past U+10FFFF
        {"\xC0\xAF", "M-@M-/"},                   // an overlong '/'
        {"\xC2\xA0", "\xC2\xA0"},                 // no C1 control
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(shown(bytes), expected) << bytes;
    }
}

TEST(TableCheck, UnicodeWithoutAByteOrderMark) {
    std::string utf16;
    // A zero after each ASCII byte is its little-endian UTF-16 form; no mark is put in front, so
    // the check has to tell the encoding from the zeros.
    for (const char c : "01\tAnna\r\n02\tBo\r\n"s) {
        utf16 += c;
        utf16 += '\0';
    }
    const TableCheck check = checked(utf16);
    Lines found;
    for (const Finding& finding : check.findings) {
        found.emplace_back(finding.line, finding.text);
    }
    // The one finding says it all: not the zero byte of each line, nor the lines of one
    // field, nor that they hold no entry.
    const Lines expected = {{0,
                             "zero bytes between the letters: the table looks like UTF-16 text, which does not load; "
                             "make a table of it with tolvank --import"}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(check.abnormal);
    // Two stray zero bytes in a plain table are no sign of it.
    const TableCheck plain = checked("01 Anna\0\n02 Bo\0\n03 Cleo\n"s);
    // The zeros stand at line ends, after complete entries, so the lines still hold an ID and a
    // name and no other kind of finding may appear.
    for (const Finding& finding : plain.findings) {
        EXPECT_EQ(finding.text, "a zero byte: the rest of the line is ignored");
    }
}

TEST(TableCheck, AUtf8ByteOrderMarkIsReportedAndLeftOutOfTheFirstId) {
    bool loaded = false;
    // The literal is split because a hex escape would take the digit 1 as part of \xBF.
    const TableCheck check = checked(
        "\xEF\xBB\xBF"
        "1 Anna\n12 Bo\n",
        &loaded);
    ASSERT_TRUE(loaded);
    // Left out of the first ID, "1" lies in "12".
    const Lines expected = {{1,
                             "a UTF-8 byte order mark starts the table: the roll call leaves it out of the first ID; "
                             "better save the table without it"},
                            {1, never_alone("1", "12", 2) + kCureDigits}};
    Lines found;
    for (const Finding& finding : check.findings) {
        found.emplace_back(finding.line, finding.text);
    }
    EXPECT_EQ(found, expected);
    // Had the mark stayed in the first ID, "12" would not hold that ID and the count would be 0.
    EXPECT_EQ(check.unmarkable, 1U);
}

TEST(TableCheck, AReadErrorMakesTheTableAbnormal) {
    // The second argument reports the read error. The line itself is well formed, so the error
    // alone makes the table abnormal, and with it the one entry unmarkable.
    const TableCheck check = check_table_bytes("01 Anna\n", true, nullptr);
    ASSERT_EQ(check.findings.size(), 1U);
    EXPECT_EQ(check.findings[0].text, "a read error ends the table early: the table is abnormal");
    EXPECT_TRUE(check.abnormal);
    EXPECT_EQ(check.unmarkable, 1U);
}

// --- The rule against every typable text ---

std::string folded(std::string_view text) {
    // A copy folded byte by byte with the program's own fold_case(), so the model and the search
    // agree on which letters are equal.
    std::string out(text);
    for (char& c : out) {
        c = fold_case(c);
    }
    return out;
}

// Folded first, so that a plain find does what id_contains does, fast enough for the
// thousands of texts of a long ID.
bool contains(std::string_view id, std::string_view text) {
    return folded(id).find(folded(text)) != std::string::npos;
}

std::size_t entries_found_by(const std::vector<std::string_view>& ids, std::string_view text) {
    // Counts entries, not occurrences: "1" in "11" adds one. A result of 1 is what lets the
    // operator mark the entry.
    std::size_t found = 0;
    for (const std::string_view id : ids) {
        found += contains(id, text) ? 1 : 0;
    }
    return found;
}

// Every text the operator could type that finds something in `id`.
std::vector<std::string_view> typable_texts(std::string_view id) {
    // The texts are views into `id`, whose bytes must outlive them. A '.' bars a text from
    // starting there but not from holding one: ".5" gives "5", while "5.1" gives "5", "5.", "5.1"
    // and "1". An ID of dots gives none. Repeats stay in the list and do no harm.
    std::vector<std::string_view> texts;
    for (std::size_t p = 0; p < id.size(); ++p) {
        if (id[p] == kQuitKey) {
            continue;
        }
        for (std::size_t length = 1; length <= kLongestSearch && p + length <= id.size(); ++length) {
            texts.push_back(id.substr(p, length));
        }
    }
    return texts;
}

std::vector<std::string> random_ids(std::mt19937& random, bool long_ids) {
    // Few bytes and short IDs, so that one ID often lies in another; the set includes the quit
    // key, both mark keys and a letter in both cases.
    static const std::string kBytes = "aAb.+-1";
    std::vector<std::string> ids(1 + random() % 7);
    for (std::string& id : ids) {
        if (long_ids && random() % 3 == 0) {
            // Long IDs alike but for a few bytes, so that an ID whose every window of the
            // longest search lies in another, though the whole ID does not, comes up often.
            id = repeated("a", 120 + random() % 12);
            // Up to two bytes are inserted, not replaced, so the lengths run from 120 to 133, on
            // both sides of the longest search.
            for (std::size_t changes = random() % 3; changes > 0; --changes) {
                id.insert(random() % (id.size() + 1), 1, "bB1."[random() % 4]);
            }
            continue;
        }
        id.resize(1 + random() % 6);
        for (char& c : id) {
            c = kBytes[random() % kBytes.size()];
        }
    }
    return ids;
}

// The witness of an entry that cannot be marked: the first other entry of the same ID,
// letter case aside; else the first other entry, as the search lists them, found by the
// first text the operator could try on it.
std::size_t expected_witness(const std::vector<std::string_view>& ids, std::size_t e) {
    // A twin wins over an earlier entry that merely holds the ID, hence a full pass for twins
    // before the second search.
    for (std::size_t other = 0; other < ids.size(); ++other) {
        if (other != e && folded(ids[other]) == folded(ids[e])) {
            return other;
        }
    }
    // Needs an ID with a byte other than the quit key, or substr() would throw; the caller leaves
    // out IDs without typable texts first. For ".5" the text tried is "5". A result of ids.size()
    // means that no other entry holds it.
    const std::string_view tried = ids[e].substr(ids[e].find_first_not_of(kQuitKey), kLongestSearch);
    for (std::size_t other = 0; other < ids.size(); ++other) {
        if (other != e && contains(ids[other], tried)) {
            return other;
        }
    }
    return ids.size();
}

// What `found` says of each of `ids`, against every text the operator could type.
void expect_agrees_with_every_text(const std::vector<std::string_view>& ids, const Reachability& found) {
    // Each counter walks one of the two lists, which must name entries in ascending order. An
    // entry out of order, or named twice, stays at its counter and shows as a mismatch or as a
    // wrong total at the end.
    std::size_t next_unmarkable = 0;
    std::size_t next_early = 0;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::vector<std::string_view> texts = typable_texts(ids[e]);
        // The empty text too, which a special key's first byte searches for.
        bool markable = ids.size() == 1;
        for (const std::string_view text : texts) {
            markable = markable || entries_found_by(ids, text) == 1;
        }
        const bool listed = next_unmarkable < found.unmarkable.size() && found.unmarkable[next_unmarkable].entry == e;
        ASSERT_EQ(listed, !markable) << "entry " << e;
        if (listed) {
            const Unmarkable& entry = found.unmarkable[next_unmarkable++];
            // A witness is missing exactly when nothing of the ID can be typed: there is then no
            // text for another entry to share.
            ASSERT_EQ(entry.witness.has_value(), !texts.empty());
            if (texts.empty()) {
                continue;
            }
            const std::string_view other = ids[*entry.witness];
            ASSERT_NE(*entry.witness, e);
            // `always` here is the brute-force answer for the short texts; entry.always is the
            // stronger claim that the other ID holds the rest of this one whole. For a long ID the
            // first can be true without the second, so the check below runs one way.
            bool always = true;
            for (const std::string_view text : texts) {
                always = always && contains(other, text);
            }
            // It holds the entry's ID from the first typable byte on exactly when it is
            // said to; then it holds every text that finds the entry. At least it holds
            // the first text the operator could try on the entry.
            const std::size_t first = ids[e].find_first_not_of(kQuitKey);
            EXPECT_EQ(entry.always, contains(other, ids[e].substr(first)));
            EXPECT_TRUE(!entry.always || always);
            EXPECT_TRUE(contains(other, ids[e].substr(first, kLongestSearch)));
            EXPECT_EQ(*entry.witness, expected_witness(ids, e)) << "entry " << e;
            continue;
        }
        // Typed key by key: where exactly one entry first matches, and what answers it.
        std::optional<EarlyQuestion> expected;
        const std::string_view id = ids[e];
        // Grows the typed prefix until one entry is left. In "2024-3X-001" that is at 7 keys, and
        // the search for a mark key starts at index 7, the next key, where it finds the dash. The
        // loop stops at the first such prefix whether or not a mark key follows, because the
        // question opens there. An ID that starts with the quit key cannot be typed from its
        // start.
        for (std::size_t typed = 1; id[0] != kQuitKey && typed <= std::min(id.size(), kLongestSearch); ++typed) {
            if (entries_found_by(ids, id.substr(0, typed)) == 1) {
                const std::size_t answer = id.find_first_of(kMarkKeys, typed);
                if (answer != std::string_view::npos) {
                    expected = EarlyQuestion{e, typed, answer};
                }
                break;
            }
        }
        const bool early = next_early < found.early.size() && found.early[next_early].entry == e;
        ASSERT_EQ(early, expected.has_value()) << "entry " << e;
        if (early) {
            EXPECT_EQ(found.early[next_early].opens_at, expected->opens_at);
            EXPECT_EQ(found.early[next_early].answer, expected->answer);
            ++next_early;
        }
    }
    // An entry listed past the last match, such as one out of order or beyond the IDs, would be
    // left over and is caught here.
    EXPECT_EQ(next_unmarkable, found.unmarkable.size());
    EXPECT_EQ(next_early, found.early.size());
}

TEST(TableCheck, ReachabilityAgreesWithEveryTypableText) {
    std::mt19937 random(11);
    for (int round = 0; round < 3060; ++round) {
        // A few rounds with IDs longer than the longest search, whose texts are many.
        const std::vector<std::string> owned = random_ids(random, round >= 3000);
        // Views into `owned`, which therefore has to stay unchanged while they are in use.
        const std::vector<std::string_view> ids(owned.begin(), owned.end());
        std::string shown;
        for (const std::string& id : owned) {
            shown += id + " ";
        }
        SCOPED_TRACE(shown);
        expect_agrees_with_every_text(ids, reachability(ids));
    }
}

std::string hex(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Through unsigned char, since a byte from 80 hex up would otherwise be negative where
        // char is signed, and so would the index into the digits.
        out += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
        out += "0123456789ABCDEF"[static_cast<unsigned char>(c) & 0xF];
        out += ' ';
    }
    return out;
}

// The kinds that each stand for one unmarkable entry. Others, such as the early question, name
// entries that can be marked. A new kind for unmarkable entries has to be added here, or the
// comparison below comes out short.
bool tells_an_unmarkable_entry(FindingKind kind) {
    return kind == FindingKind::same_id || kind == FindingKind::inside_numbers || kind == FindingKind::inside_others ||
           kind == FindingKind::never_alone || kind == FindingKind::never_found;
}

// A table of `ids`, one entry a line; now and then the first ID starts with the bytes of a
// UTF-16 byte order mark, which with no zero byte in the file are only two bytes more of it.
std::string table_of(const std::vector<std::string>& ids, bool mark_first) {
    // The two bytes become part of the first ID, so the IDs in the file then differ from `ids`;
    // compare with the loaded roster and not with the argument.
    std::string table = mark_first ? "\xFF\xFE" : "";
    for (const std::string& id : ids) {
        table += id + " N\n";
    }
    return table;
}

TEST(TableCheck, MarkableExactlyWhenSomeKeysMarkIt) {
    // Decided by the roll call's own dialogue fed every key sequence that leads somewhere
    // new; every entry that no keys mark must be named, and only those.
    std::mt19937 random(29);
    for (int round = 0; round < 20300; ++round) {
        // A few rounds with IDs longer than the longest search, whose texts are many.
        std::vector<std::string> ids = random_ids(random, round >= 20000);
        // Every fifth round keeps one ID, the case in which an entry can be marked without typing
        // any of it.
        if (round % 5 == 0) {
            ids.resize(1);
        }
        const std::string table = table_of(ids, round % 7 == 0);
        SCOPED_TRACE(hex(table));
        Roster roster;
        ASSERT_TRUE(testing::load_stream(roster, testing::stream_of(table)));
        // Taken from the loaded roster and not from `ids`, so that it speaks of the same entries
        // as the check does.
        const std::vector<bool> markable = testing::markable_by_keys(roster);
        const TableCheck check = check_table_bytes(table, false, &roster);
        std::vector<std::size_t> expected;
        for (std::size_t e = 0; e < markable.size(); ++e) {
            if (!markable[e]) {
                expected.push_back(e + 1);
            }
        }
        std::vector<std::size_t> named;
        for (const Finding& finding : check.findings) {
            if (tells_an_unmarkable_entry(finding.kind)) {
                named.push_back(finding.line);
            }
        }
        // Compared as lists: each unmarkable entry must have exactly one such finding, in line
        // order. Two kinds for one entry would fail here even though the count below might still
        // agree.
        ASSERT_EQ(named, expected);
        ASSERT_EQ(check.unmarkable, expected.size());
        ASSERT_FALSE(check.abnormal);
    }
}

// Told in brief, a check that formats only the findings it may tell in full tells the same
// as one that formats every one.
TEST(TableCheck, InBriefTheSameWhetherEveryFindingHasItsTextOrNot) {
    std::mt19937 random(41);
    std::vector<std::string> tables;
    for (int round = 0; round < 2000; ++round) {
        tables.push_back(table_of(random_ids(random, round >= 1980), false));
    }
    std::string numbers;
    std::string dashes;
    // Tables with far more than four findings of a kind. Each number up to 99 lies in a longer
    // one. In the other table "20-100" leaves one entry and the dash after it answers the
    // question, while "20-1" still matches "20-10-x" and needs its second dash to be alone.
    for (int id = 1; id <= 300; ++id) {
        numbers += std::to_string(id) + " N\n";
        dashes += "20-" + std::to_string(id) + "-x N\n";
    }
    tables.push_back(numbers);
    tables.push_back(dashes);
    // Repeats 1 to 5, so that IDs which lie inside longer ones also have a twin.
    tables.push_back(numbers + "1 twin\n2 twin\n3 twin\n4 twin\n5 twin\n");
    for (const std::string& table : tables) {
        SCOPED_TRACE(hex(table));
        Roster roster;
        ASSERT_TRUE(testing::load_stream(roster, testing::stream_of(table)));
        Lines every;
        for (const Finding& finding : in_brief(check_table_bytes(table, false, &roster, true).findings)) {
            every.emplace_back(finding.line, finding.text);
        }
        Lines brief;
        for (const Finding& finding : in_brief(check_table_bytes(table, false, &roster, false).findings)) {
            // A finding that reaches the brief list without its text would print as an empty line,
            // so this is checked apart from the comparison.
            ASSERT_FALSE(finding.text.empty());
            brief.emplace_back(finding.line, finding.text);
        }
        ASSERT_EQ(brief, every);
    }
}

TEST(TableCheck, ReachabilityOfManyIdsSharingALongPart) {
    // IDs that differ only at their ends; the last two are one ID, letter case aside.
    std::vector<std::string> owned;
    owned.reserve(302);
    for (int i = 0; i < 300; ++i) {
        // 104 bytes each and alike in the first 100, so that the texts which tell them apart have
        // to reach the last digits.
        owned.push_back(repeated("x", 100) + std::to_string(1000 + i));
    }
    owned.push_back(folded(owned[5]));
    owned.push_back(repeated("X", 100) + "1005");
    const std::vector<std::string_view> ids(owned.begin(), owned.end());
    const Reachability found = reachability(ids);
    // Entries 5, 300 and 301 are one ID in different spellings. The others have its length, so
    // none of them can lie inside another.
    ASSERT_EQ(found.unmarkable.size(), 3U);
    for (const Unmarkable& entry : found.unmarkable) {
        EXPECT_TRUE(entry.entry == 5 || entry.entry >= 300);
        ASSERT_TRUE(entry.witness.has_value());
        EXPECT_TRUE(*entry.witness == 5 || *entry.witness >= 300);
        EXPECT_NE(*entry.witness, entry.entry);
        EXPECT_TRUE(entry.always);
    }
    EXPECT_TRUE(found.early.empty());
}

// What the two ways of finding the entries that cannot be marked say, one beside the other.
void expect_same_reachability(const Reachability& windows, const Reachability& index) {
    // An ASSERT, since the loop below reads both lists by the same index.
    ASSERT_EQ(windows.unmarkable.size(), index.unmarkable.size());
    for (std::size_t u = 0; u < index.unmarkable.size(); ++u) {
        EXPECT_EQ(windows.unmarkable[u].entry, index.unmarkable[u].entry);
        EXPECT_EQ(windows.unmarkable[u].witness, index.unmarkable[u].witness) << "entry " << index.unmarkable[u].entry;
        EXPECT_EQ(windows.unmarkable[u].always, index.unmarkable[u].always) << "entry " << index.unmarkable[u].entry;
    }
    EXPECT_EQ(windows.early.size(), index.early.size());
}

// A random table of one of the shapes the windows are chosen for, or of one they refuse:
// IDs of a few lengths from a few bytes (so that many lie inside others), twins in other
// letter case, leading dots and dots only, a mark key, an ID longer than a search.
std::vector<std::string> random_shaped_ids(std::mt19937& random, int shape) {
    static const std::string kBytes[] = {"12", "aAbB", "ab.", "xyz+", "a-.", "0123456789"};
    // Shapes 0 to 7 run through the six sets, with 6 and 7 taking the first two again. Shapes 3
    // and 4 can hold a mark key, for which the ways by the ends give no answer.
    const std::string& bytes = kBytes[static_cast<std::size_t>(shape) % std::size(kBytes)];
    std::vector<std::size_t> lengths(1 + random() % 3);
    for (std::size_t& length : lengths) {
        // Shapes 0 and 4 use lengths up to 127, the rest up to 9. One to three lengths serve the
        // whole table.
        length = 1 + random() % (shape % 4 == 0 ? 127 : 9);
    }
    std::vector<std::string> ids(1 + random() % 60);
    for (std::string& id : ids) {
        id.resize(lengths[random() % lengths.size()]);
        for (char& c : id) {
            c = bytes[random() % bytes.size()];
        }
        if (random() % 8 == 0) {
            // The entry picked may be one not filled yet, and so empty; the next line puts "a"
            // there, since an empty ID cannot stand in a table.
            id = ids[random() % ids.size()];  // a twin, or itself again
            id = id.empty() ? "a" : id;
            // A letter in the other case folds as it does.
            const auto other_case = static_cast<char>(id[0] ^ 0x20);
            // Flipping that bit changes the case of an ASCII letter but turns '1' into a control
            // byte, so the flipped byte is taken only if both fold alike.
            id[0] = fold_case(other_case) == fold_case(id[0]) ? other_case : id[0];
        }
    }
    if (random() % 4 == 0) {
        ids[random() % ids.size()] = repeated(".", 1 + random() % 3);
    }
    if (shape == 7) {
        // One byte longer than can be typed, so a window of the longest search cannot cover it
        // whole.
        ids[random() % ids.size()] = repeated("a", kLongestSearch + 1);
    }
    return ids;
}

// A random table of IDs about a search's length (one less, the same, one more, two
// searches), where the windows of a search's length decide: a word repeated (abab...), a
// dot where a window starts, twins in other letter case, an ID inside another, a few
// short IDs among them.
std::vector<std::string> random_long_ids(std::mt19937& random, std::size_t most) {
    static const std::size_t kLengths[] = {kLongestSearch - 1, kLongestSearch, kLongestSearch + 1, kLongestSearch + 2,
                                           2 * kLongestSearch};
    // From 2 up to `most` IDs, so `most` has to be at least 2; with 1 the remainder would be taken
    // by zero.
    std::vector<std::string> ids(2 + random() % (most - 1));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::size_t length = kLengths[random() % std::size(kLengths)];
        // Can be the entry being filled, which is still empty. The cases that copy from it test
        // its size and fall through to the next when it is too short.
        const std::string& earlier = ids[random() % (i + 1)];
        std::string& id = ids[i];
        switch (random() % 5) {
            case 0: id = std::string("aAb.").substr(random() % 4, 1 + random() % 3); break;
            case 1:
                // Repeats a piece of one to three bytes more often than needed and cuts at
                // `length`, so the last copy may be incomplete: "ab" at length 127 ends in 'a'.
                id = repeated(std::string("abAB").substr(random() % 2, 1 + random() % 3), length).substr(0, length);
                break;
            case 2:
                if (!earlier.empty()) {  // a twin, in other letter case now and then
                    id = earlier;
                    id[0] = random() % 2 == 0 && id[0] != '.' ? static_cast<char>(id[0] ^ 0x20) : id[0];
                    break;
                }
                [[fallthrough]];
            case 3:
                if (earlier.size() > 2) {  // inside another
                    const std::size_t from = random() % (earlier.size() / 2);
                    // Starts in the first half and runs for any length up to the end, so both
                    // short pieces and long tails of the earlier ID come up.
                    id = earlier.substr(from, 1 + random() % (earlier.size() - from));
                    break;
                }
                [[fallthrough]];
            default:
                id = repeated("a", length);
                for (std::size_t changes = random() % 3; changes > 0; --changes) {
                    id[random() % id.size()] = "bB1."[random() % 4];
                }
        }
        if (random() % 4 == 0 && id.size() > kLongestSearch) {
            // A dot where a window starts: the last one, now and then.
            id[random() % 2 == 0 ? id.size() - kLongestSearch : random() % id.size()] = '.';
        }
    }
    return ids;
}

// Whether the IDs' ends answer `ids`: no mark key, and every ID longer than a search has
// its last window of a search's length from a byte other than a dot.
bool served_by_ends(const std::vector<std::string_view>& ids) {
    // The expected condition for an answer from the ends. An ID two bytes longer than a search has
    // its last window at index 2, and a dot there means that this window cannot be typed. IDs that
    // fit in one search may hold dots anywhere.
    return std::all_of(ids.begin(), ids.end(), [](std::string_view id) {
        return id.find_first_of(kMarkKeys) == std::string_view::npos &&
               (id.size() <= kLongestSearch || id[id.size() - kLongestSearch] != kQuitKey);
    });
}

TEST(TableCheck, TheWindowsFindWhatTheIndexFinds) {
    std::mt19937 random(32);
    for (int round = 0; round < 6000; ++round) {
        const std::vector<std::string> owned =
            round < 4000 ? random_shaped_ids(random, round % 8) : random_long_ids(random, 40);
        const std::vector<std::string_view> ids(owned.begin(), owned.end());
        std::string shown;
        for (const std::string& id : owned) {
            shown += id + " ";
        }
        SCOPED_TRACE(shown);
        const bool served = served_by_ends(ids);
        const std::optional<Reachability> windows = reachability_by_ends(ids, EndsBy::windows);
        const std::optional<Reachability> in_order = reachability_by_ends(ids, EndsBy::order);
        // Both ways must give an answer exactly when the condition holds: refusing a table they
        // could serve is as much a failure as answering one they cannot.
        ASSERT_EQ(windows.has_value(), served);
        ASSERT_EQ(in_order.has_value(), served);
        const Reachability index = reachability_by_index(ids);
        // Runs on refused tables too, where reachability() has to reach the same result by another
        // way.
        expect_same_reachability(reachability(ids), index);
        if (served) {
            expect_same_reachability(*windows, index);
            expect_same_reachability(*in_order, index);
        }
    }
}

TEST(TableCheck, TheWindowsAgreeWithEveryTypableText) {
    // The brute force above on the windows alone, on small tables that they serve.
    std::mt19937 random(12);
    for (int round = 0; round < 2080; ++round) {
        // The last rounds with IDs about a search's length, whose texts are many.
        std::vector<std::string> owned = round < 2000 ? random_ids(random, false) : random_long_ids(random, 5);
        for (std::string& id : owned) {
            // Without mark keys the dot is the one remaining reason to refuse a table, so most of
            // the small ones get an answer to compare.
            std::replace_if(
                id.begin(), id.end(), [](char c) { return c == '+' || c == '-'; }, 'b');
        }
        const std::vector<std::string_view> ids(owned.begin(), owned.end());
        std::string shown;
        for (const std::string& id : owned) {
            shown += id + " ";
        }
        SCOPED_TRACE(shown);
        // Each way is held to the brute force by itself, so a mistake shared by both would still
        // show.
        for (const EndsBy way : {EndsBy::windows, EndsBy::order}) {
            const std::optional<Reachability> found = reachability_by_ends(ids, way);
            ASSERT_EQ(found.has_value(), served_by_ends(ids));
            if (found.has_value()) {
                expect_agrees_with_every_text(ids, *found);
            }
        }
    }
}

TEST(TableCheck, TheCheapestWayForTheEnds) {
    // Numbers are a few windows a byte; random letters of 1 to 60 are not, and are
    // answered by the order; a thousand IDs that all hold fifty nested ends, by neither,
    // and so by the index.
    std::mt19937 random(5);
    std::vector<std::string> numbers;
    std::vector<std::string> letters;
    std::vector<std::string> nested;
    for (std::size_t i = 1; i <= 1000; ++i) {
        numbers.push_back(std::to_string(i));
        // Lengths 1 to 60 in turn, with random letters, so that long IDs have few bytes in common.
        std::string id(1 + i % 60, 'a');
        for (char& c : id) {
            c = static_cast<char>('a' + random() % 26);
        }
        letters.push_back(id);
        // The first 50 IDs are runs of 1 to 50 a's, and each of the other 950 starts with 60 a's,
        // so each of those holds all 50 runs.
        nested.push_back(i <= 50 ? repeated("a", i) : repeated("a", 60) + std::to_string(i));
    }
    for (const auto& [owned, served] : {std::pair(numbers, true), std::pair(letters, true), std::pair(nested, false)}) {
        const std::vector<std::string_view> ids(owned.begin(), owned.end());
        const Reachability index = reachability_by_index(ids);
        expect_same_reachability(reachability(ids), index);
        const std::optional<Reachability> cheapest = reachability_by_ends(ids, EndsBy::cheapest);
        // An empty result here means too costly and not impossible: the nested IDs have no mark
        // key and are short, so the condition of served_by_ends() holds for them as well.
        ASSERT_EQ(cheapest.has_value(), served);
        if (served) {
            expect_same_reachability(*cheapest, index);
        }
    }
}

TEST(TableCheck, TheCheckReadsTheEntriesTheLoaderLoaded) {
    // Lines that name other IDs than the loader's entries, or fewer, are a fault of the check.
    Roster roster;
    ASSERT_TRUE(testing::load_stream(roster, testing::stream_of("01 Anna\n")));
    // The first table differs from the roster in its number of entries, the second in the ID
    // alone. With NDEBUG defined the macro expects no death and simply runs the call.
    EXPECT_DEBUG_DEATH(check_table_bytes("02 Bo\n03 Cleo\n", false, &roster), "");
    EXPECT_DEBUG_DEATH(check_table_bytes("02 Bo\n", false, &roster), "");
}

// --- The verdict is the loader's ---

std::string random_table(std::mt19937& random) {
    // The picks 7, 8 and 9 below are positions in this list, those of the lines with a zero byte,
    // so a new line belongs at the end.
    static const char* const kLines[] = {
        "a b",    "a b c", "A",       "",   " ",    "\t",  "ab cd\t ef",   "a\0b c",         "\0",
        "x y\0z", "\x1A",  "a b\x1A", "\r", "a\rb", "b a", "\xEF\xBB\xBF", "\xEF\xBB\xBF b",
    };
    std::string table;
    const std::size_t lines = random() % 8;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t pick = random() % std::size(kLines);
        // Some lines hold zero bytes: the literal's size, not its first zero.
        const std::string_view line = pick == 7   ? "a\0b c"sv
                                      : pick == 8 ? "\0"sv
                                      : pick == 9 ? "x y\0z"sv
                                                  : std::string_view(kLines[pick]);
        table += line;
        table += random() % 4 == 0 ? "\r\n" : "\n";
    }
    if (random() % 3 == 0 && !table.empty()) {
        // After a CR LF this leaves the CR as the last byte, one more way for a table to end.
        table.pop_back();  // no line feed at the end
    }
    return table;
}

TEST(TableCheck, AbnormalExactlyWhenTheLoaderRefusesTheTable) {
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        const std::string table = random_table(random);
        bool loaded = false;
        const TableCheck check = checked(table, &loaded);
        ASSERT_EQ(check.abnormal, !loaded) << hex(table);
        // A table that starts with the byte order mark is compared with the loader's verdict
        // alone; the others are also held to the model, which decides without the loader.
        if (!table.starts_with("\xEF\xBB\xBF")) {
            ASSERT_EQ(check.abnormal, !testing::model_table(table).has_value()) << hex(table);
        }
        if (loaded) {
            // A table that the model refuses counts as 0 entries here, so a disagreement shows as
            // a wrong number and not as an exception.
            EXPECT_EQ(check.entries, testing::model_table(table).value_or(testing::Entries{}).size());
        }
        // Every finding, told in brief, prints without a byte that a terminal acts on.
        for (const Finding& finding : in_brief(check.findings)) {
            ASSERT_FALSE(holds_control(shown(finding.text))) << hex(table);
        }
    }
}

}  // namespace
}  // namespace tolvank
