// What a terminal adds, on a real pseudo-terminal: a table's control bytes spelt out, the
// matched part of each ID highlighted, and the hints on standard error; and none of it
// with the streams in files or pipes, or with NO_COLOR, TERM=dumb or TOLVANK_HINTS=0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::ScratchDir;

constexpr const char* kKeysHint = "Type part of an ID; at one match: + present, - absent. To end: . then space\n";
constexpr const char* kNoMatchHint = "No ID holds that, so nobody was marked: the search starts afresh.\n";
constexpr const char* kOn = "\x1b[7m";
constexpr const char* kOff = "\x1b[27m";

// What a terminal shows of `bytes`: each line end as CR LF.
std::string on_screen(std::string_view bytes) {
    std::string shown;
    for (const char byte : bytes) {
        shown += byte == '\n' ? "\r\n" : std::string(1, byte);
    }
    return shown;
}

// `pieces` end to end.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string whole;
    for (const std::string_view piece : pieces) {
        whole += piece;
    }
    return whole;
}

// `text` with each '{' and '}' as the highlight's codes, or as nothing.
std::string highlighted(std::string_view text, bool codes = true) {
    std::string shown;
    for (const char byte : text) {
        if (byte == '{' || byte == '}') {
            shown += codes ? (byte == '{' ? kOn : kOff) : "";
        } else {
            shown += byte;
        }
    }
    return shown;
}

// Which of the program's standard streams are the terminal; the others are files in the
// scratch directory (standard input a pipe holding the keys).
struct Seat {
    bool in = true;
    bool out = true;
    bool err = true;
};

// What one run left: the terminal's screen, and the streams that went to files.
struct SeatedRun {
    int status = -1;
    std::string screen;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with `args`, the streams as `seat` says, the variables of
// `env` set, and `keys` typed once the terminal is in key mode (or in the pipe).
SeatedRun run_seated(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& keys, Seat seat,
                     const std::vector<std::string>& env = {}) {
    testing::Pty pty;
    const testing::Pipe pipe = testing::open_pipe();
    const int out = open((dir.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    testing::Program program({.dir = dir.path,
                              .args = args,
                              .in = seat.in ? pty.terminal : pipe.read,
                              .out = seat.out ? pty.terminal : out,
                              .err = seat.err ? pty.terminal : err,
                              .group = testing::Group::own,
                              .env = env});
    close(pipe.read);
    close(out);
    close(err);
    if (seat.in) {
        EXPECT_TRUE(keys.empty() || pty.in_key_mode());
        EXPECT_TRUE(pty.type(keys));
    } else {
        EXPECT_EQ(write(pipe.write, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    close(pipe.write);
    SeatedRun run;
    run.status = testing::exit_code(program.wait());
    EXPECT_TRUE(pty.as_before());
    pty.close_terminal();
    EXPECT_TRUE(pty.read_to_end());
    run.screen = pty.shown;
    run.out = dir.read("out");
    run.err = dir.read("err");
    return run;
}

// The names of a fault hunt, each a sequence that would act on a terminal: the window
// title, the clipboard, mouse reporting, a cursor-position request, an erased line, a
// character-set switch, the same request as a C1 control in UTF-8; an ID with an escape
// too, and a UTF-8 name that must pass unchanged.
constexpr const char* kHuntTable =
    "T1 title\x1b]2;pwned\x07\n"
    "C1 clip\x1b]52;c;ZWNobyBwd25lZA==\x07\n"
    "M1 mouse\x1b[?1000h\n"
    "Q1 ask\x1b[6n\n"
    "E1 erase\x1b[2K\n"
    "S1 shift\x0e\n"
    "U1 c1\xc2\x9b"
    "6n\n"
    "I\x1b[2J1 clear\n"
    "X1 \xc3\x85sa\n";

TEST(TerminalScreen, NoByteOfATableActsOnTheTerminal) {
    ScratchDir dir;
    dir.write("t.tbl", kHuntTable);
    // "1" lists everyone; "s" finds S1 alone, marked present.
    const SeatedRun run = run_seated(dir, {"t.tbl"}, "1\rs+. ", {}, {"TOLVANK_HINTS=0"});
    EXPECT_EQ(run.status, 1);
    const std::string listed =
        "Input->\n---<1>---\n"
        "MATCH(1): [T{1}]-[title^[]2;pwned^G] 0\n"
        "MATCH(1): [C{1}]-[clip^[]52;c;ZWNobyBwd25lZA==^G] 0\n"
        "MATCH(1): [M{1}]-[mouse^[[?1000h] 0\n"
        "MATCH(1): [Q{1}]-[ask^[[6n] 0\n"
        "MATCH(1): [E{1}]-[erase^[[2K] 0\n"
        "MATCH(1): [S{1}]-[shift^N] 0\n"
        "MATCH(1): [U{1}]-[c1M-BM-^[6n] 0\n"
        "MATCH(1): [I^[[2J{1}]-[clear] 0\n"
        "MATCH(1): [X{1}]-[\xc3\x85sa] 0\n"
        "Input->\n-BufferReset-\nInput->\n---<s>---\n"
        "MATCH(s): [{S}1]-[shift^N] 0\n(Present = +, Absent = -, Cancel = SPC)\n"
        "\tPRESENTt: [S1]-[shift^N]\nInput->\nQuit? (Y=SPC)\n";
    EXPECT_EQ(run.screen, on_screen(highlighted(listed) + testing::totals(1, 8)));
    // Nothing reached the terminal that it acts on but the highlight's own two codes.
    for (std::size_t at = run.screen.find('\x1b'); at != std::string::npos; at = run.screen.find('\x1b', at + 1)) {
        const std::string_view code = std::string_view(run.screen).substr(at);
        EXPECT_TRUE(code.starts_with(kOn) || code.starts_with(kOff)) << "at " << at;
    }
    for (const char* raw : {"\x07", "\x0e", "\xc2\x9b"}) {
        EXPECT_EQ(run.screen.find(raw), std::string::npos) << static_cast<int>(static_cast<unsigned char>(*raw));
    }
}

TEST(TerminalScreen, AFileOrAPipeGetsTheTablesBytesAsTheyAre) {
    ScratchDir dir;
    dir.write("t.tbl", kHuntTable);
    const testing::Run piped = testing::run_program(dir, {"t.tbl"}, {"s+. "});
    EXPECT_EQ(piped.out,
              "Input->\n---<s>---\nMATCH(s): [S1]-[shift\x0e] 0\n(Present = +, Absent = -, Cancel = SPC)\n"
              "\tPRESENTt: [S1]-[shift\x0e]\nInput->\nQuit? (Y=SPC)\n");
    // Keys and messages on the terminal, the dialogue into a file: the file gets the bytes.
    const SeatedRun seated = run_seated(dir, {"t.tbl"}, "1\r. ", {.in = true, .out = false, .err = true});
    const testing::Run same_keys = testing::run_program(dir, {"t.tbl"}, {"1\r. "});
    EXPECT_EQ(seated.out, same_keys.out);
    EXPECT_NE(seated.out.find("MATCH(1): [T1]-[title\x1b]2;pwned\x07] 0\n"), std::string::npos);
}

struct HighlightCase {
    const char* what;
    std::vector<std::string> env;
    bool highlighted;
};

TEST(TerminalScreen, TheMatchedPartOfEachIdStandsOut) {
    const HighlightCase cases[] = {
        {"a terminal", {}, true},
        {"NO_COLOR set", {"NO_COLOR=1"}, false},
        {"NO_COLOR empty, which counts as unset", {"NO_COLOR="}, true},
        {"TERM=dumb", {"TERM=dumb"}, false},
        {"TERM unset", {"TERM"}, false},
    };
    for (const HighlightCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", testing::kThreeEntries);
        std::vector<std::string> env = c.env;
        env.emplace_back("TOLVANK_HINTS=0");
        // Typed in lower case, matched in upper case.
        const SeatedRun run = run_seated(dir, {"t.tbl"}, "a0\r. ", {}, env);
        const std::string expected = highlighted(
            "Input->\n---<a>---\nMATCH(a): [3{A}01]-[Anna] 0\nMATCH(a): [3{A}02]-[Bjorn] 0\n"
            "Input->\n---<a0>---\nMATCH(a0): [3{A0}1]-[Anna] 0\nMATCH(a0): [3{A0}2]-[Bjorn] 0\n"
            "Input->\n-BufferReset-\nInput->\nQuit? (Y=SPC)\n",
            c.highlighted);
        EXPECT_EQ(run.screen, on_screen(expected + testing::totals(0, 3)));
    }
}

// The roll call on a terminal with all three streams there, typing "3" (three matches),
// then "+" (no match): the hints, each where it belongs, as `hints` says.
struct HintCase {
    const char* what;
    Seat seat;
    std::vector<std::string> env;
    bool key_hints;  // the hint at the start and the one after "3+"
};

TEST(TerminalScreen, TheHintsAboutKeysOnlyWhereAPersonTypesAndReads) {
    const HintCase cases[] = {
        {"all on the terminal", {}, {}, true},
        {"TOLVANK_HINTS=0", {}, {"TOLVANK_HINTS=0"}, false},
        {"TOLVANK_HINTS=1", {}, {"TOLVANK_HINTS=1"}, true},
        {"the dialogue into a file", {.in = true, .out = false, .err = true}, {}, true},
        {"the messages into a file", {.in = true, .out = true, .err = false}, {}, false},
        {"keys from a pipe", {.in = false, .out = true, .err = true}, {}, false},
    };
    const std::string listed =
        "---<3>---\n"
        "MATCH(3): [3A01]-[Anna] 0\nMATCH(3): [3A02]-[Bjorn] 0\nMATCH(3): [3B01]-[Cecilia] 0\n";
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", testing::kThreeEntries);
        std::vector<std::string> env = c.env;
        env.emplace_back("NO_COLOR=1");
        const SeatedRun run = run_seated(dir, {"t.tbl"}, "3+. ", c.seat, env);
        EXPECT_EQ(run.status, 1);
        const std::string start = c.key_hints ? kKeysHint : "";
        const std::string none = c.key_hints ? kNoMatchHint : "";
        const std::string dialogue_before = joined({"Input->\n", listed, "Input->\n---<3+>---\n"});
        const std::string dialogue_after = "Input->\nQuit? (Y=SPC)\n";
        if (c.seat.out) {
            const std::string err_between = c.seat.err ? none : "";
            const std::string err_at_start = c.seat.err ? start : "";
            const std::string totals = c.seat.err ? testing::totals(0, 3) : "";
            EXPECT_EQ(run.screen,
                      on_screen(joined({err_at_start, dialogue_before, err_between, dialogue_after, totals})));
        } else {
            EXPECT_EQ(run.out, dialogue_before + dialogue_after);
            EXPECT_EQ(run.screen, on_screen(joined({start, none, testing::totals(0, 3)})));
        }
        if (!c.seat.err) {
            EXPECT_EQ(run.err, testing::totals(0, 3));
        }
    }
}

struct MessageCase {
    const char* what;
    std::vector<std::string> args;
    Seat seat;
    std::vector<std::string> env;
    int status;
    std::string message;  // on standard error
};

TEST(TerminalScreen, TheHintsAfterAMessageOnlyOnATerminal) {
    const std::string usage = "Usage: tolvank <filename>\n";
    const std::string extra = "One word too many.(b.tbl)\n";
    const std::string abnormal = "Abnormal TBL file.\n";
    const MessageCase cases[] = {
        {"two tables", {"a.tbl", "b.tbl"}, {}, {}, 2, extra + usage + "For the options: tolvank --help\n"},
        {"no option",
         {"--frobnicate"},
         {.in = false, .out = false, .err = true},
         {},
         2,
         "No such option.(--frobnicate)\n" + usage + "For the options: tolvank --help\n"},
        {"no option, and escape sequences in it",
         {"-\x1b]2;owned\x07\x9b"},
         {.in = false, .out = false, .err = true},
         {},
         2,
         "No such option.(-^[]2;owned^GM-^[)\n" + usage + "For the options: tolvank --help\n"},
        {"no option, and escape sequences in it, messages into a file",
         {"-\x1b]2;owned\x07\x9b"},
         {.in = true, .out = true, .err = false},
         {},
         2,
         "No such option.(-\x1b]2;owned\x07\x9b)\n" + usage},
        {"two tables, no hints", {"a.tbl", "b.tbl"}, {}, {"TOLVANK_HINTS=0"}, 2, extra + usage},
        {"two tables, messages into a file",
         {"a.tbl", "b.tbl"},
         {.in = true, .out = true, .err = false},
         {},
         2,
         extra + usage},
        {"an abnormal table", {"bad.tbl"}, {}, {}, 4, abnormal + "To see why: tolvank --check bad.tbl\n"},
        {"an abnormal table, keys from a pipe",
         {"bad.tbl"},
         {.in = false, .out = true, .err = true},
         {},
         4,
         abnormal + "To see why: tolvank --check bad.tbl\n"},
        {"a name a shell splits", {"my bad.tbl"}, {}, {}, 4, abnormal + "To see why: tolvank --check 'my bad.tbl'\n"},
        {"a name like an option",
         {"--", "-bad.tbl"},
         {},
         {},
         4,
         abnormal + "To see why: tolvank --check -- -bad.tbl\n"},
        {"an abnormal table, no hints", {"bad.tbl"}, {}, {"TOLVANK_HINTS=0"}, 4, abnormal},
        {"an abnormal table, messages into a file",
         {"bad.tbl"},
         {.in = true, .out = true, .err = false},
         {},
         4,
         abnormal},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const char* name : {"bad.tbl", "my bad.tbl", "-bad.tbl"}) {
            dir.write(name, "3A01\n");  // one field only
        }
        const SeatedRun run = run_seated(dir, c.args, "", c.seat, c.env);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(c.seat.err ? run.screen : run.err, c.seat.err ? on_screen(c.message) : c.message);
    }
}

}  // namespace
}  // namespace tolvank
