// tolvank --check: the built program in a scratch directory, its exact output and status,
// and every file of the directory as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/rules.hpp"
#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::files_in;
using testing::Program;
using testing::run_program;
using testing::ScratchDir;

using Files = std::map<std::string, std::string>;

// One run of the program: the directory before it, the arguments, and the exact status and outputs
// expected. The members are filled in by position, so their order matters to every table of cases
// below.
struct Case {
    const char* what;
    Files files;  // written into the directory first; every one must stay as it was
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Runs the case as every other run of the program is checked: a check makes no file.
void check(const Case& c) {
    testing::check_run({.what = c.what,
                        .files = c.files,
                        .args = c.args,
                        .keys = ". ",
                        .status = c.status,
                        .out = c.out,
                        .err = c.err});
}

// A listing and its backup from an earlier roll call, which a check must leave alone.
const Files kEarlier = {{"tolvank.dat", "No.\tID\tName\r\n0\t01\tAnna\t1\r\n"},
                        {"tolvank.bak", "No.\tID\tName\r\n0\t01\tAnna\t0\r\n"}};

// Puts a table beside the earlier listing and backup, so that a check which rotated or rewrote
// them would fail the comparison in check(). It works on a copy, and kEarlier stays the same for
// the next case.
Files with_earlier(const std::string& name, const std::string& table) {
    Files files = kEarlier;
    files[name] = table;
    return files;
}

TEST(Check, ReportsEveryFindingWithItsLineAndTheStatus) {
    const Case cases[] = {
        {"a clean default table",
         with_earlier("tolvank.tbl", "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n"),
         {"--check"},
         0,
         "tolvank.tbl: 3 entries, 0 cannot be marked\n",
         ""},
        {"a missing table", kEarlier, {"--check", "nosuch.tbl"}, 3, "", "File can not open.(nosuch.tbl)\n"},
        {"an abnormal table, every reason",
         with_earlier("class.tbl", "01 Anna\n02\n\n03 Cleo Berg\n04\n"),
         {"--check", "class.tbl"},
         4,
         "class.tbl:2: one field only (02): a line holds an ID and a name; the table is abnormal\n"
         "class.tbl:3: blank line before the entry on line 4: blank lines may only follow the last entry; the table "
         "is abnormal\n"
         "class.tbl:4: more than two fields: \"Berg\" is left out (a name is one word: join its words with _)\n"
         "class.tbl:5: one field only (04): a line holds an ID and a name; the table is abnormal\n"
         "class.tbl: 2 entries, 2 cannot be marked: the table is abnormal, and the roll call will not start\n",
         ""},
        {"an empty table",
         {{"e.tbl", ""}},
         {"--check", "e.tbl"},
         4,
         "e.tbl: no entries: the table is abnormal\n"
         "e.tbl: 0 entries, 0 cannot be marked: the table is abnormal, and the roll call will not start\n",
         ""},
        {"entries that can never be marked, and a question that opens early",
         with_earlier("t.tbl", "1 A\n2 B\n10 C\n11 D\n12 E\n2024-3X-001 F\n2024-3Y-002 G\n2 H\n"),
         {"--check", "t.tbl"},
         1,
         "t.tbl:1: \"1\" can never be the only match: every text that finds it also finds \"10\" on line 3; give "
         "every ID the same number of digits (01 for 1)\n"
         "t.tbl:2: the same ID as line 8, \"2\": no search finds either alone; give every person an ID of their own\n"
         "t.tbl:6: typed key by key, \"2024-3X-001\" opens the question at \"2024-3X\", and its key 8, '-', answers "
         "it: stop typing when the question shows, or use IDs without + and -\n"
         "t.tbl:7: typed key by key, \"2024-3Y-002\" opens the question at \"2024-3Y\", and its key 8, '-', answers "
         "it: stop typing when the question shows, or use IDs without + and -\n"
         "t.tbl:8: the same ID as line 2, \"2\": no search finds either alone; give every person an ID of their own\n"
         "t.tbl: 8 entries, 3 cannot be marked\n",
         ""},
        {"a spreadsheet's export, comma-separated with a byte order mark and CR LF",
         {{"x.csv", "\xEF\xBB\xBFNo,Name\r\n1,Anna Berg\r\n2,Bo Ek\r\n"}},
         {"--check", "--", "x.csv"},
         4,
         "x.csv: 3 of the 3 IDs hold a comma: the table looks like comma-separated values; make a table of it with "
         "tolvank --import\n"
         "x.csv:1: a UTF-8 byte order mark starts the table: the roll call leaves it out of the first ID; better save "
         "the table without it\n"
         "x.csv:1: a header row, it seems: \"No,Name\" is unlike the other IDs, and the roll call takes the line for "
         "a person; delete the line\n"
         "x.csv: 2 entries, 2 cannot be marked: the table is abnormal, and the roll call will not start\n",
         ""},
        {"an old Macintosh file",
         {{"m.tbl", "01 Anna\r02 Bo\r"}},
         {"--check", "m.tbl"},
         1,
         "m.tbl: lines end in CR alone (an old Macintosh text file): the roll call reads them as one line; convert "
         "the line ends to LF\n"
         "m.tbl: 1 entry, 0 cannot be marked\n",
         ""},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// The spreadsheet export that comes with the program, as it is and made into a table.
TEST(Check, TheSampleExportAndTheTableMadeOfIt) {
    ScratchDir dir;
    const std::filesystem::path source = TOLVANK_SOURCE_DIR;
    std::filesystem::copy_file(source / "examples" / "class-export.csv", dir.path / "class-export.csv");
    const testing::Run exported = run_program(dir, {"--check", "class-export.csv"}, {});
    EXPECT_EQ(exported.status, 4);
    EXPECT_EQ(
        exported.out,
        "class-export.csv:1: a UTF-16 byte order mark: the table is UTF-16 text, which does not load; make a table of "
        "it with tolvank --import\n"
        "class-export.csv: 0 entries, 0 cannot be marked: the table is abnormal, and the roll call will not start\n");
    const testing::Run imported = run_program(dir, {"--import", "class-export.csv"}, {});
    ASSERT_EQ(imported.status, 0) << imported.err;
    dir.write("class.tbl", imported.out);
    // The import keeps the student numbers 1 to 12, and warns of the two that --check finds.
    const testing::Run made = run_program(dir, {"--check", "class.tbl"}, {});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out,
              "class.tbl:1: \"1\" can never be the only match: every text that finds it also finds \"10\" on line 10; "
              "give every ID the same number of digits (01 for 1)\n"
              "class.tbl:2: \"2\" can never be the only match: every text that finds it also finds \"12\" on line 12; "
              "give every ID the same number of digits (01 for 1)\n"
              "class.tbl: 12 entries, 2 cannot be marked\n");
    EXPECT_EQ(made.err, "");
}

TEST(Check, ADirectoryIsATableThatCannotBeOpened) {
    ScratchDir dir;
    // On Linux a directory can be opened for reading and fails only when it is read. The program
    // must still report it as a table that cannot be opened, with status 3, and not as the
    // abnormal table that a read error makes in the next test.
    std::filesystem::create_directory(dir.path / "d.tbl");
    const testing::Run run = run_program(dir, {"--check", "d.tbl"}, {});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "File can not open.(d.tbl)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "tolvank.dat"));
}

// Reading /proc/self/mem from its start fails at once.
TEST(Check, AReadErrorIsAbnormalAsForTheRollCall) {
    ScratchDir dir;
    const testing::Run check = run_program(dir, {"--check", "/proc/self/mem"}, {});
    EXPECT_EQ(check.status, 4);
    // The check tells the read error as a finding on standard output and keeps standard error
    // empty, while the roll call below gives its one-line message on standard error. The status is
    // 4 for both.
    EXPECT_EQ(
        check.out,
        "/proc/self/mem: a read error ends the table early: the table is abnormal\n"
        "/proc/self/mem: 0 entries, 0 cannot be marked: the table is abnormal, and the roll call will not start\n");
    EXPECT_EQ(check.err, "");
    EXPECT_TRUE(files_in(dir).empty());
    const testing::Run roll_call = run_program(dir, {"/proc/self/mem"}, {". "});
    EXPECT_EQ(roll_call.status, 4);
    EXPECT_EQ(roll_call.err, "Abnormal TBL file.\n");
}

// The peak resident memory of a running process, in KiB, from /proc.
long peak_kib(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// An endless table is read until the check is ended, in little memory, since nothing after
// a line's zero byte is kept: here under an address-space limit and a bound on the peak
// memory, which a table kept whole would pass within milliseconds.
TEST(Check, AnEndlessTableOfZeroBytesTakesNoRoom) {
    ScratchDir dir;
    // The limit is 256 MiB of address space, or none where the sanitizer rules such limits out.
    // There the bound on the peak memory is the only guard left.
    Program check({.dir = dir.path,
                   .args = {"--check", "/dev/zero"},
                   .address_limit = testing::kAddressLimitsWork ? std::size_t{256} << 20 : 0});
    // Long enough for a check that stored the zero bytes to pass the bounds. One that stopped by
    // itself within this time is a failure too, since the table has no end.
    std::this_thread::sleep_for(1500ms);
    ASSERT_FALSE(check.has_ended()) << "the check ended by itself, wait status " << *check.wait();
    // The peak has to be read while the check still runs, since its memory figures go away when it
    // ends.
    const long peak = peak_kib(check.pid());
    EXPECT_GT(peak, 0);
    // The figures are in KiB, so the bound is 128 MiB, half the address-space limit.
    EXPECT_LT(peak, 128 * 1024);
    check.signal(SIGTERM);
    const std::optional<int> status = check.wait();
    ASSERT_TRUE(status.has_value());
    // Ending by the signal itself, and not by an exit status, shows that the check was still
    // reading when it was told to stop.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_TRUE(files_in(dir).empty());
}

// A table that the roll call loads may hold more IDs than the check's index of them fits
// in: the check says so as the loader would, and stops with status 4, rather than crash.
TEST(Check, ATableWhoseIdsDoNotFitTheCheckIsOutOfMemory) {
    if (!testing::kAddressLimitsWork) {
        GTEST_SKIP() << "no address-space limit under the address sanitizer";
    }
    ScratchDir dir;
    std::string table;
    for (std::size_t i = 0; i < 32767; ++i) {
        std::string id = testing::random_bytes(200, static_cast<std::mt19937::result_type>(i), "abcdefgh");
        // A dot where the first ID's last window of a search starts: its windows do not
        // hold every text of it, so the check builds the whole index.
        id[200 - kLongestSearch] = i == 0 ? '.' : id[200 - kLongestSearch];
        table += id + " n\n";
    }
    dir.write("t.tbl", table);
    // The check's index of these 6.6 MB of IDs takes about 90 MB; the roll call far less.
    const std::size_t limit = std::size_t{64} << 20;
    const testing::Run roll_call = run_program(dir, {"t.tbl"}, {". ", limit});
    ASSERT_EQ(roll_call.status, 1) << "the limit must leave room for a roll call: " << roll_call.err;
    const testing::Run check = run_program(dir, {"--check", "t.tbl"}, {"", limit});
    EXPECT_EQ(check.status, 4);
    EXPECT_EQ(check.err, "Can not allocate memory.\n");
    EXPECT_EQ(check.out, "");
}

// The lines of the README's example that follows the line `    $ COMMAND`.
std::string readme_example(const std::string& command) {
    std::ifstream readme(std::filesystem::path(TOLVANK_SOURCE_DIR) / "README.md");
    std::string expected;
    bool in_example = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "    $ " + command) {
            in_example = true;
        } else if (in_example && line.empty()) {
            break;
        } else if (in_example) {
            expected += line.substr(4) + "\n";
        }
    }
    return expected;
}

// The corners of which entries can be marked, a tab-separated export, and --all after a
// sign of another format, as the program prints them.
TEST(Check, CornersOfMarkingAndSignsOfAnotherFormat) {
    const Case cases[] = {
        {"an ID of dots alone in its table: the first byte of a special key finds it",
         {{"d.tbl", "... Anna\n"}},
         {"--check", "d.tbl"},
         0,
         "d.tbl: 1 entry, 0 cannot be marked\n",
         ""},
        {"FF FE with no zero byte is two bytes of the first ID, which the loader loads",
         {{"f.tbl",
           "\xFF\xFE"
           "1 Anna\n1 Bo\n2 Cleo\n"}},
         {"--check", "f.tbl"},
         1,
         "f.tbl:2: \"1\" can never be the only match: every text that finds it also finds \"M-^?M-~1\" on line 1; "
         "make no ID a part of another (IDs of one length never are)\n"
         "f.tbl: 3 entries, 1 cannot be marked\n",
         ""},
        {"an ID that starts with the quit key",
         {{"q.tbl", ".5 Anna\n15 Bo\n"}},
         {"--check", "q.tbl"},
         1,
         "q.tbl:1: \".5\" can never be the only match: every text that finds it also finds \"15\" on line 2; it "
         "starts with '.', which no search text starts with, so only \"5\" of it can be typed: start the ID with "
         "another byte\n"
         "q.tbl: 2 entries, 1 cannot be marked\n",
         ""},
        {"a tab-separated export with a header row, a quoted name and a cell of two lines",
         {{"t.tsv", "Student ID\tName\tClass\n1\tAnna\t3A\n2\t\"Bo\"\t3A\n3\t\"Cleo\nMaria\"\t3B\n"}},
         {"--check", "t.tsv"},
         1,
         "t.tsv: 5 of the 5 lines hold three cells or more, or a quoted one, between tabs: the table looks like "
         "tab-separated values; make a table of it with tolvank --import\n"
         "t.tsv:1: a header row, it seems: \"Student\" is unlike the other IDs, and the roll call takes the line for "
         "a person; delete the line\n"
         "t.tsv: 5 entries, 0 cannot be marked\n",
         ""},
        {"after the sign of commas, the entries that cannot be marked are counted",
         {{"c.tbl", "a,1 x\nb,1 y\nc,1 z\n7 q\n7 r\n"}},
         {"--check", "c.tbl"},
         1,
         "c.tbl: 3 of the 5 IDs hold a comma: the table looks like comma-separated values; make a table of it with "
         "tolvank --import\n"
         "c.tbl: 5 entries, 2 cannot be marked\n",
         ""},
        {"and --all names them",
         {{"c.tbl", "a,1 x\nb,1 y\nc,1 z\n7 q\n7 r\n"}},
         {"--check", "--all", "c.tbl"},
         1,
         "c.tbl: 3 of the 5 IDs hold a comma: the table looks like comma-separated values; make a table of it with "
         "tolvank --import\n"
         "c.tbl:4: the same ID as line 5, \"7\": no search finds either alone; give every person an ID of their own\n"
         "c.tbl:5: the same ID as line 4, \"7\": no search finds either alone; give every person an ID of their own\n"
         "c.tbl: 5 entries, 2 cannot be marked\n",
         ""},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// The README's examples of a check are what the program prints on the tables they describe.
TEST(Check, TheReadmeExamples) {
    const std::string expected = readme_example("tolvank --check class.tbl");
    ASSERT_FALSE(expected.empty()) << "no example in the README";
    std::string table;
    // The table must give exactly the findings that the README prints. Of the IDs 1 to 11, "1"
    // lies inside "10", "2" inside "12", and "3" and "4" inside "2024-3X-001". The three lines
    // added after the loop bring a name of two words and two IDs whose question opens before they
    // are fully typed.
    for (int id = 1; id <= 11; ++id) {
        table += std::to_string(id) + " N" + std::to_string(id) + "\n";
    }
    table += "12 Lars Berg\n2024-3X-001 Renee\n2024-3Y-001 Bo\n";
    ScratchDir dir;
    dir.write("class.tbl", table);
    const testing::Run run = run_program(dir, {"--check", "class.tbl"}, {});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 1);
}

// The numbers 1 to 32767: 9,999 of them lie inside longer ones, told as one line, and
// each on its own with --all.
TEST(Check, ManyFindingsOfAKindAreOneLineUnlessAllAreAskedFor) {
    const std::string expected = readme_example("tolvank --check numbers.tbl");
    ASSERT_FALSE(expected.empty()) << "no example in the README";
    std::string table;
    for (int id = 1; id <= 32767; ++id) {
        table += std::to_string(id) + " N\n";
    }
    ScratchDir dir;
    dir.write("numbers.tbl", table);
    const testing::Run brief = run_program(dir, {"--check", "numbers.tbl"}, {});
    EXPECT_EQ(brief.out, expected);
    EXPECT_EQ(brief.status, 1);
    const testing::Run all = run_program(dir, {"--check", "--all", "numbers.tbl"}, {});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 10000);
    EXPECT_TRUE(all.out.starts_with(
        "numbers.tbl:1: \"1\" can never be the only match: every text that finds it also finds \"10\" on line 10; "
        "give every ID the same number of digits (01 for 1)\n"
        "numbers.tbl:2: \"2\" can never be the only match: every text that finds it also finds \"12\" on line 12; "
        "give every ID the same number of digits (01 for 1)\n"));
    EXPECT_TRUE(all.out.ends_with(
        "numbers.tbl:9999: \"9999\" can never be the only match: every text that finds it also finds \"19999\" on "
        "line 19999; give every ID the same number of digits (01 for 1)\nnumbers.tbl: 32767 entries, 9999 cannot be "
        "marked\n"));
    EXPECT_EQ(all.err, "");
}

// The names of a fault hunt, which acted on the terminal: the check shows their bytes and
// sends none of them raw. With --all, since six of a kind are otherwise told as one.
const std::string kHuntTable =
    "01 \x1B]2;owned\x07\n"
    "02 \x1B]52;c;ZWNobyBvd25lZA==\x07\n"
    "03 \x1B[?1000h\n"
    "04 \x1B[6n\n"
    "05 Eva\x1B[2K\n"
    "06 Bo\x0E\n"
    "07 Cleo \xEF\xBB\xBF"
    "Berg\tx\n";

// Control bytes are shown with a caret and the character 64 above them: ESC, byte 27, becomes ^[
// and a tab ^I. Bytes from 128 up get M- and then the character 128 below, so EF BB BF reads
// M-oM-;M-?. None of these findings keeps an entry from being marked, hence the 0 in the summary.
const std::string kHuntFindings =
    "h.tbl:1: control bytes in the name \"^[]2;owned^G\": an escape sequence that a terminal acts on; take them out "
    "of the table\n"
    "h.tbl:2: control bytes in the name \"^[]52;c;ZWNobyBvd25lZA==^G\": an escape sequence that a terminal acts on; "
    "take them out of the table\n"
    "h.tbl:3: control bytes in the name \"^[[?1000h\": an escape sequence that a terminal acts on; take them out of "
    "the table\n"
    "h.tbl:4: control bytes in the name \"^[[6n\": an escape sequence that a terminal acts on; take them out of the "
    "table\n"
    "h.tbl:5: control bytes in the name \"Eva^[[2K\": an escape sequence that a terminal acts on; take them out of "
    "the table\n"
    "h.tbl:6: control bytes in the name \"Bo^N\": a character-set switch that garbles what a terminal shows after "
    "it; take them out of the table\n"
    "h.tbl:7: more than two fields: \"M-oM-;M-?Berg^Ix\" is left out (a name is one word: join its words with _)\n"
    "h.tbl: 7 entries, 0 cannot be marked\n";

// Six findings of one kind become a single line, placed at the first of them, with three examples
// and the way to list them all. The left-out third field is the only one of its kind and keeps its
// own line.
const std::string kHuntInBrief =
    "h.tbl:1: 6 IDs and names with control bytes, which a terminal acts on, such as \"^[]2;owned^G\" (line 1), "
    "\"^[]52;c;ZWNobyBvd25lZA==^G\" (line 2), \"^[[?1000h\" (line 3): take them out of the table (--check --all lists "
    "every one)\n"
    "h.tbl:7: more than two fields: \"M-oM-;M-?Berg^Ix\" is left out (a name is one word: join its words with _)\n"
    "h.tbl: 7 entries, 0 cannot be marked\n";

// Both forms are compared whole, so the visible spelling, the grouping and the status are all
// fixed. Status 1 applies although every entry can be marked, since control bytes are findings.
TEST(Check, ControlBytesAreFindingsAndShownVisibly) {
    check({"the hunt's names, each",
           with_earlier("h.tbl", kHuntTable),
           {"--check", "--all", "h.tbl"},
           1,
           kHuntFindings,
           ""});
    check({"the hunt's names, in brief", with_earlier("h.tbl", kHuntTable), {"--check", "h.tbl"}, 1, kHuntInBrief, ""});
}

// What a raw pseudo-terminal, which leaves the line ends alone, shows of `args` run on
// the hunt's table.
std::string on_a_terminal(const std::vector<std::string>& args) {
    ScratchDir dir;
    dir.write("h.tbl", kHuntTable);
    testing::Pty pty(testing::Pty::raw);
    Program run({.dir = dir.path, .args = args, .out = pty.terminal, .err = pty.terminal});
    EXPECT_EQ(testing::exit_code(run.wait()), 1);
    // The terminal side held here must be closed before reading to the end: while any copy of it
    // is open, the reading side has no end to reach.
    pty.close_terminal();
    EXPECT_TRUE(pty.read_to_end());
    return pty.shown;
}

TEST(Check, OnATerminalNoByteOfTheTableGoesRaw) {
    for (const auto& [args, printed] : {std::pair{std::vector<std::string>{"--check", "--all", "h.tbl"}, kHuntFindings},
                                        std::pair{std::vector<std::string>{"--check", "h.tbl"}, kHuntInBrief}}) {
        const std::string shown = on_a_terminal(args);
        // A program may print differently when its output is a terminal; here it must not. That is
        // why the terminal is raw: a cooked one would turn LF into CR LF and the comparison would
        // fail.
        EXPECT_EQ(shown, printed);  // the same bytes as to a file
        // Looks directly for ESC, BEL, SO and tab, the control bytes that the table holds besides
        // its line ends. This holds the rule even if the expected texts above were changed to
        // contain one.
        EXPECT_EQ(shown.find_first_of("\x1B\x07\x0E\t"), std::string::npos);
    }
}

TEST(Check, WhatSpreadsheetsLeaveInATable) {
    const Case cases[] = {
        {"a header row, an empty cell, a third column, a Ctrl-Z with lines after it",
         {{"h.tbl", "ID Name\r\n41\t\t3A\r\n42\tBo\t3B\r\n43 Cleo\x1A\r\n44 Dan\r\n"}},
         {"--check", "h.tbl"},
         1,
         "h.tbl:1: a header row, it seems: \"ID\" is unlike the other IDs, and the roll call takes the line for a "
         "person; delete the line\n"
         "h.tbl:2: an empty cell: the roll call takes \"41\" for the ID and \"3A\" for the name; fill the cell in, or "
         "take out the empty column\n"
         "h.tbl:3: a third column: \"3B\" is left out (a table has two columns, the ID and the name: take out the "
         "others)\n"
         "h.tbl:4: a Ctrl-Z byte ends the table here, and the lines after it are never read: take it out\n"
         "h.tbl: 4 entries, 0 cannot be marked\n",
         ""},
        {"comma-separated with a header row: the sign and the header, and nothing else that follows from it",
         {{"c.csv", "Nr;Name;Class\n1,Anna Berg,3A\n11,Anna Berg,3B\n2,Bo\n"}},
         {"--check", "c.csv"},
         4,
         "c.csv: 3 of the 4 IDs hold a comma: the table looks like comma-separated values; make a table of it with "
         "tolvank --import\n"
         "c.csv:1: a header row, it seems: \"Nr;Name;Class\" is unlike the other IDs, and the roll call takes the "
         "line for a person; delete the line\n"
         "c.csv: 2 entries, 2 cannot be marked: the table is abnormal, and the roll call will not start\n",
         ""},
        {"an abnormal table's entries are judged all the same, each kind told once",
         {{"a.tbl", "01 Anna\n02 Bo\n03\n01 Cleo\n02 Dan\n01 Eva\n02 Finn\n"}},
         {"--check", "a.tbl"},
         4,
         "a.tbl:1: 6 entries with the same ID as another line, such as \"01\" (lines 4 and 1), \"02\" (lines 5 and 2), "
         "\"01\" (lines 6 and 1): no search finds them alone; give every person an ID of their own (--check --all "
         "lists every one)\n"
         "a.tbl:3: one field only (03): a line holds an ID and a name; the table is abnormal\n"
         "a.tbl: 6 entries, 6 cannot be marked: the table is abnormal, and the roll call will not start\n",
         ""},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// The table is read in pieces of 64 KiB and no further than the one with the first Ctrl-Z;
// one that ends the first piece still has what follows it looked at.
TEST(Check, ACtrlZAtTheEndOfAPieceOfTheReading) {
    std::string table;
    // Each line is 8 bytes, so the loop stops after 8,191 lines, 65,528 bytes, with the ID 08190.
    // The seven bytes added below bring it to 65,535. The five-digit width keeps any ID from lying
    // inside another, so the Ctrl-Z is the only finding.
    for (int id = 0; table.size() + 8 <= 65535; ++id) {
        char line[16];
        std::snprintf(line, sizeof line, "%05d N\n", id);
        table += line;
    }
    table += "08191 N";
    ASSERT_EQ(table.size(), 65535U);
    // The Ctrl-Z becomes byte 65,536, the last of the first piece, and the line after it starts
    // the next one. Looking only at the rest of the same piece would find nothing there, and the
    // finding would be lost.
    table += "\x1A\n99999 Z\n";
    check({"lines after it in the next piece",
           {{"t.tbl", table}},
           {"--check", "t.tbl"},
           1,
           "t.tbl:8192: a Ctrl-Z byte ends the table here, and the lines after it are never read: take it out\n"
           "t.tbl: 8192 entries, 0 cannot be marked\n",
           ""});
}

// A table from a pipe can be read only once: the check and its loader both work from
// that one reading.
TEST(Check, ATableFromAPipe) {
    ScratchDir dir;
    const testing::Pipe table = testing::open_pipe();
    const testing::Pipe out = testing::open_pipe();
    Program check({.dir = dir.path, .args = {"--check", "/dev/stdin"}, .in = table.read, .out = out.write});
    close(table.read);
    close(out.write);
    const std::string bytes = "1 Anna\n12 Bo\n13 Cleo Berg\n";
    ASSERT_EQ(write(table.write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(table.write);
    const std::string printed = testing::read_to_end(out.read);
    close(out.read);
    const std::optional<int> status = check.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(printed,
              "/dev/stdin:1: \"1\" can never be the only match: every text that finds it also finds \"12\" on line "
              "2; give every ID the same number of digits (01 for 1)\n"
              "/dev/stdin:3: more than two fields: \"Berg\" is left out (a name is one word: join its words with _)\n"
              "/dev/stdin: 3 entries, 1 cannot be marked\n");
    EXPECT_TRUE(files_in(dir).empty());
}

// The check says abnormal exactly when a roll call on the same table stops with
// "Abnormal TBL file.", here on tables of every kind the loader tells apart.
TEST(Check, AbnormalExactlyWhenTheRollCallRefusesTheTable) {
    // The strings with zero bytes in them carry the s suffix, which keeps their full length; as
    // plain literals they would be cut at the first zero byte and test another table.
    const std::string tables[] = {
        "a b\n",          "a\n",
        "\na b\n",        "a b\n\n",
        "a b\n\x1A\nc\n", "\xEF\xBB\xBF a\n",
        "a b c\n",        "a\0b c\n"s,
        "a b\r\nc\r\n",   "",
        "\n\n",           "a b\rc\r",
        "\0 a b\n"s,      "a b\n \t\n",
        "a b\nc d",       "\xFF\xFEz\0 \0b\0\n\0"s,
    };
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        ScratchDir dir;
        dir.write("t.tbl", table);
        const testing::Run check = run_program(dir, {"--check", "t.tbl"}, {});
        const testing::Run roll_call = run_program(dir, {"t.tbl"}, {". "});
        // The roll call's own message decides what counts as refused, so the test holds no second
        // list of which tables are abnormal. If the loader's rules change, the check must change
        // with them.
        const bool refused = roll_call.err == "Abnormal TBL file.\n";
        EXPECT_EQ(check.status == 4, refused);
        // Nobody is marked in an accepted table before ". " ends the roll call, so its status is 1
        // and never 0.
        EXPECT_EQ(roll_call.status, refused ? 4 : 1);
        // Rules out any other status, such as 3 or that of a crash, which the comparison above
        // would let through for an accepted table.
        EXPECT_TRUE(check.status == 0 || check.status == 1 || check.status == 4);
    }
}

}  // namespace
}  // namespace tolvank
