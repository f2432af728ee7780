// What every command prints of hostile bytes (a window title set, mouse reporting turned
// on, a cursor report asked for, CSI as the one byte 0x9B, a right-to-left override) on a
// real pseudo-terminal, where none may reach the terminal raw, and to pipes, which get
// the bytes exactly as they are.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::Program;
using testing::ScratchDir;

// Each name does what its comment says when a terminal receives it raw.
constexpr std::string_view kHostileTable =
    "h01 T\x1b]2;owned\x07\n"  // sets the window's title
    "h02 M\x1b[?1000h\n"       // turns mouse reporting on
    "h03 C\x1b[6n\n"           // asks for a cursor report, answered into the shell
    "h04 E\x9b"
    "31m\n"  // CSI as one 8-bit byte
    "h05 \xe2\x80\xae"
    "evil\n"  // U+202E, the right-to-left override
    "\xe2\x80\xae"
    "h06 Plain\n";  // an ID that reorders its line
// The same in UTF-8 throughout, for an export: CSI as the two bytes of U+009B.
constexpr std::string_view kUtf8Table =
    "h01 T\x1b]2;owned\x07\n"
    "h02 M\x1b[?1000h\n"
    "h03 C\x1b[6n\n"
    "h04 E\xc2\x9b"
    "31m\n"
    "h05 \xe2\x80\xae"
    "evil\n"
    "\xe2\x80\xae"
    "h06 Plain\n";
// The desk of the roll call that made the listing: in the journal, the history and the report.
constexpr std::string_view kHostileDesk =
    "D\x9b"
    "2J\xe2\x80\xae";

// The names as a terminal must show them: in the notation of cat -v.
constexpr const char* kShownNames[] = {"T^[]2;owned^G", "M^[[?1000h",     "C^[[6n",
                                       "EM-^[31m",      "M-bM-^@M-.evil", "M-bM-^@M-.h06"};

// The raw bytes that may never reach a terminal from a table, a file name or a word typed.
bool holds_raw_hostile_bytes(std::string_view screen) {
    return screen.find_first_of("\x1b\x07\x9b") != std::string_view::npos ||
           screen.find("\xe2\x80\xae") != std::string_view::npos;
}

// `table` with a tab between each ID and its name, as --import writes a table.
std::string tab_separated(std::string_view table) {
    std::string lines(table);
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
        lines[lines.find(' ', at)] = '\t';
    }
    return lines;
}

// A directory with the hostile table, an export of it, and the listing and journal of a
// roll call on it that marked h01 present at the hostile desk.
class HostileNames : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("h.tbl", std::string(kHostileTable));
        std::string export_bytes = "ID,Name\n";
        for (std::string_view rest = kUtf8Table; !rest.empty();) {
            const std::string_view line = rest.substr(0, rest.find('\n'));
            export_bytes.append(line.substr(0, line.find(' '))).append(",").append(line.substr(line.find(' ') + 1));
            export_bytes += '\n';
            rest.remove_prefix(line.size() + 1);
        }
        dir.write("h.csv", export_bytes);
        const testing::Run roll_call = testing::run_program(
            dir, {"h.tbl"}, {.keys = "h01+. ", .env = {"TOLVANK_DESK=" + std::string(kHostileDesk)}});
        ASSERT_EQ(roll_call.status, 1) << roll_call.err;
    }

    // What standard output and standard error, both one raw pseudo-terminal, show of `args`.
    std::string on_terminal(const std::vector<std::string>& args, int status) {
        testing::Pty pty(testing::Pty::raw);
        Program run({.dir = dir.path, .args = args, .out = pty.terminal, .err = pty.terminal});
        EXPECT_EQ(testing::exit_code(run.wait()), status);
        pty.close_terminal();
        EXPECT_TRUE(pty.read_to_end());
        return pty.shown;
    }

    ScratchDir dir;
};

// One command: its exit status, and what its two streams, to pipes, hold exactly.
struct Printed {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST_F(HostileNames, EveryCommandSpellsThemOutOnATerminalAndPassesThemToPipes) {
    const std::string absent_names =
        "h02\tM\x1b[?1000h\nh03\tC\x1b[6n\nh04\tE\x9b"
        "31m\nh05\t\xe2\x80\xae"
        "evil\n\xe2\x80\xae"
        "h06\tPlain\n";
    const Printed cases[] = {
        {{"--absent", "h.tbl"}, 0, absent_names, "Absent : 5[persons]\n"},
        {{"--status"}, 0, "\nPresent: 1[persons]\nAbsent : 5[persons]\nDesks  : 0\n", ""},
        {{"--import", "h.csv"}, 0, tab_separated(kUtf8Table), ""},
        {{"--absent", "x\xe2\x80\xae.tbl"}, 3, "", "File can not open.(x\xe2\x80\xae.tbl)\n"},
        {{"--report", "\x1b]2;owned\x07.tbl"}, 3, "", "File can not open.(\x1b]2;owned\x07.tbl)\n"},
        {{"--resume",
          "\x9b"
          "6n.tbl"},
         3,
         "",
         "File can not open.(\x9b"
         "6n.tbl)\n"},
        {{"--check", "\x1b[?1000h"}, 3, "", "File can not open.(\x1b[?1000h)\n"},
        {{"--import", "\x1b[6n.csv"}, 3, "", "File can not open.(\x1b[6n.csv)\n"},
        {{"--restore", "\x1b]2;owned\x07"}, 3, "", "No such roll call.(\x1b]2;owned\x07)\n"},
    };
    for (const Printed& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const testing::Run piped = testing::run_program(dir, c.args, {});
        EXPECT_EQ(piped.status, c.status);
        EXPECT_EQ(piped.out, c.out);
        if (c.args != std::vector<std::string>{"--import", "h.csv"}) {  // its findings are the import's
            EXPECT_EQ(piped.err, c.err);
        }
        const std::string screen = on_terminal(c.args, c.status);
        EXPECT_FALSE(holds_raw_hostile_bytes(screen)) << ::testing::PrintToString(screen);
    }
}

// What a terminal shows of each command, where the hostile bytes stood.
TEST_F(HostileNames, ATerminalShowsEachInTheNotationOfTheRollCall) {
    const std::string absent = on_terminal({"--absent", "h.tbl"}, 0);
    EXPECT_EQ(absent,
              "h02\tM^[[?1000h\nh03\tC^[[6n\nh04\tEM-^[31m\nh05\tM-bM-^@M-.evil\nM-bM-^@M-.h06\tPlain\n"
              "Absent : 5[persons]\n");
    EXPECT_EQ(on_terminal({"--restore",
                           "\x9b"
                           "6n\xe2\x80\xae"},
                          3),
              "No such roll call.(M-^[6nM-bM-^@M-.)\n");
    EXPECT_EQ(on_terminal({"--absent", "\x1b]2;owned\x07.tbl"}, 3), "File can not open.(^[]2;owned^G.tbl)\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--report", "h.tbl"}, std::vector<std::string>{"--import", "h.csv"},
          std::vector<std::string>{"--check", "h.tbl"}}) {
        SCOPED_TRACE(args[0]);
        const std::string screen = on_terminal(args, args[0] == "--check" ? 1 : 0);
        EXPECT_FALSE(holds_raw_hostile_bytes(screen)) << ::testing::PrintToString(screen);
        // --check names only the fields with C0 controls, the first three.
        for (const char* name : std::span(kShownNames).first(args[0] == "--check" ? 3 : 6)) {
            const std::string shown = args[0] == "--import" && name == kShownNames[3] ? "EM-BM-^[31m" : name;
            EXPECT_NE(screen.find(shown), std::string::npos) << shown << " in " << ::testing::PrintToString(screen);
        }
    }
}

// The history and the report name the desk too; the history spells out its C0 controls
// wherever it goes, the report writes bytes that are not UTF-8 as \xHH wherever it goes,
// and a terminal gets the rest spelt out as well.
TEST_F(HostileNames, TheDeskOfAMarkIsSpeltOutOnATerminal) {
    const testing::Run history = testing::run_program(dir, {"--history"}, {});
    EXPECT_EQ(history.status, 0);
    EXPECT_NE(history.out.find("desks: " + std::string(kHostileDesk) + "\n"), std::string::npos) << history.out;
    EXPECT_NE(on_terminal({"--history"}, 0).find("desks: DM-^[2JM-bM-^@M-.\n"), std::string::npos);
    const testing::Run report = testing::run_program(dir, {"--report", "h.tbl"}, {});
    EXPECT_EQ(report.status, 0);
    // To a pipe the report is a spreadsheet's UTF-8: the lone byte in its \xHH notation.
    EXPECT_NE(report.out.find(",D\\x9B2J\xe2\x80\xae\r\n"), std::string::npos) << report.out;
    const std::string screen = on_terminal({"--report", "h.tbl"}, 0);
    EXPECT_NE(screen.find(",DM-^[2JM-bM-^@M-.\r\n"), std::string::npos) << ::testing::PrintToString(screen);
    EXPECT_FALSE(holds_raw_hostile_bytes(screen));
}

// The roll call itself: every match line and confirmation shows the names spelt out.
TEST_F(HostileNames, TheRollCallsScreenSpellsThemOut) {
    testing::Pty pty;
    Program run({.dir = dir.path,
                 .args = {"h.tbl"},
                 .in = pty.terminal,
                 .out = pty.terminal,
                 .err = pty.terminal,
                 .group = testing::Group::own,
                 .env = {"TOLVANK_HINTS=0", "NO_COLOR=1"}});
    ASSERT_TRUE(pty.shows("Input->"));
    EXPECT_TRUE(pty.answers("h0", "MATCH(h0): [M-bM-^@M-.h06]-[Plain] 0\r\nInput->"));
    for (const char* name : kShownNames) {
        EXPECT_NE(pty.shown.find(name), std::string::npos) << name;
    }
    EXPECT_TRUE(pty.answers("\r", "-BufferReset-\r\nInput->"));
    EXPECT_TRUE(pty.answers("h04+", "\tPRESENTt: [h04]-[EM-^[31m]\r\nInput->"));
    EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(testing::exit_code(run.wait()), 1);
    pty.close_terminal();
    EXPECT_TRUE(pty.read_to_end());
    EXPECT_FALSE(holds_raw_hostile_bytes(pty.shown)) << ::testing::PrintToString(pty.shown);
}

// A walk-in's name as --add confirms it, and a table's name it refuses.
TEST_F(HostileNames, AWalkInIsConfirmedSpeltOutOnATerminal) {
    const testing::Run piped = testing::run_program(dir, {"--add", "h07", "\xe2\x80\xaeZed", "h.tbl"}, {});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "Added: [h07]-[\xe2\x80\xaeZed] as entry 6 of roll call 1.\n");
    EXPECT_EQ(on_terminal({"--add", "h08", "\xe2\x81\xa6Yo", "h.tbl"}, 0),
              "Added: [h08]-[M-bM-^AM-&Yo] as entry 7 of roll call 1.\n");
    const std::string refused = on_terminal({"--add", "h01", "Again", "h.tbl"}, 4);
    EXPECT_EQ(refused, "The ID is in the table already, as [h01]-[T^[]2;owned^G] on line 1.(h.tbl)\n");
}

// The scanner's mode: the line as it grows, the ID found and the one no entry has.
TEST_F(HostileNames, TheScannersScreenSpellsThemOut) {
    testing::Pty pty;
    Program run({.dir = dir.path,
                 .args = {"--scan", "h.tbl"},
                 .in = pty.terminal,
                 .out = pty.terminal,
                 .err = pty.terminal,
                 .group = testing::Group::own,
                 .env = {"TOLVANK_HINTS=0"}});
    ASSERT_TRUE(pty.shows("Scan->"));
    EXPECT_TRUE(pty.answers("h04\r", "\tPRESENTt: [h04]-[EM-^[31m]\r\n"));
    EXPECT_TRUE(
        pty.answers("x\x9b"
                    "6n\xe2\x80\xae\r",
                    "No such ID: [xM-^[6nM-bM-^@M-.]\r\n"));
    EXPECT_TRUE(pty.answers(". ", "Absent : 5[persons]\r\n")) << ::testing::PrintToString(pty.shown);
    EXPECT_EQ(testing::exit_code(run.wait()), 1);
    pty.close_terminal();
    EXPECT_TRUE(pty.read_to_end());
    // The line's own erasing code is the one escape sequence a scanner's screen sends.
    std::string screen = pty.shown;
    for (std::size_t at; (at = screen.find("\x1b[K")) != std::string::npos;) {
        screen.erase(at, 3);
    }
    EXPECT_FALSE(holds_raw_hostile_bytes(screen)) << ::testing::PrintToString(screen);
}

}  // namespace
}  // namespace tolvank
