// The program on a pseudo-terminal, as an operator's terminal runs it: key mode and the
// settings given back, keys a terminal would act on, the sequences of special keys, and
// the ends of a roll call that come from the terminal or from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::Group;
using testing::ScratchDir;

constexpr const char* kTwoEntries = "3A01 Anna\n3A02 Bjorn\n";
constexpr const char* kNoOneMarked = "No.\tID\tName\r\n0\t3A01\tAnna\t0\r\n1\t3A02\tBjorn\t0\r\n";
constexpr const char* kAnnaPresent = "No.\tID\tName\r\n0\t3A01\tAnna\t1\r\n1\t3A02\tBjorn\t0\r\n";
constexpr const char* kEveryone = "---<>---\r\nMATCH(): [3A01]-[Anna] 0\r\nMATCH(): [3A02]-[Bjorn] 0\r\n";
constexpr const char* kPrompt = "(Present = +, Absent = -, Cancel = SPC)\r\n";

// A roll call on kTwoEntries in a scratch directory, started on a pseudo-terminal as an
// operator's terminal would run it, and showing its first prompt. The terminal is the
// program's controlling terminal, as in a terminal window, so that its hang-up sends
// SIGHUP. The terminal's settings from before the program took it are the pty's `before`.
// Control bytes typed show spelt out, as cat -v spells them.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        start(Group::own);
    }

    // Without hints, unless `env` says otherwise: most tests here are of the dialogue.
    void start(Group group, const std::vector<std::string>& env = {"TOLVANK_HINTS=0"}) {
        dir.write("t.tbl", kTwoEntries);
        program.emplace(testing::Launch{.dir = dir.path,
                                        .args = {"t.tbl"},
                                        .in = pty.terminal,
                                        .out = pty.terminal,
                                        .err = pty.terminal,
                                        .group = group,
                                        .env = env});
        ASSERT_TRUE(pty.shows("Input->"));
    }

    // The program's exit status once it has ended, -1 when a signal ended it or it had to
    // be killed.
    int wait_exit() {
        return testing::exit_code(program->wait());
    }

    ScratchDir dir;
    testing::Pty pty;
    std::optional<testing::Program> program;  // killed at the end if the test leaves it running
};

// The roll call as a job of the test's session, which a stop signal really stops (a
// process group with no parent in its session is never stopped).
class TerminalJob : public Terminal {
protected:
    void SetUp() override {
        start(Group::job);
    }
};

TEST_F(Terminal, TakesKeysUnechoedAndRestoresTheTerminal) {
    // No echo, and each line starts at the left margin.
    EXPECT_TRUE(pty.answers("3", "---<3>---\r\n"));
    EXPECT_EQ(pty.shown.substr(0, 18), "Input->\r\n---<3>---");
    EXPECT_FALSE(pty.as_before());
    // Enter arrives as a carriage return, which resets the search text.
    EXPECT_TRUE(pty.answers("\r", "\r\n-BufferReset-\r\nInput->"));
    // Ctrl-C is a key like any other; the roll call goes on.
    EXPECT_TRUE(pty.answers("\x03", "---<^C>---\r\nInput->"));
    EXPECT_TRUE(pty.answers("1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
    EXPECT_TRUE(pty.as_before());
}

TEST_F(Terminal, SpecialKeysAndControlKeys) {
    const std::string every_one_then = std::string(kEveryone) + "Input->\r\n---<";
    // A special key is a 0, which searches the unchanged text, then its scan code.
    EXPECT_TRUE(pty.answers("\x1b[A", every_one_then + "H>---\r\nInput->"));     // Up
    EXPECT_TRUE(pty.answers("\x1bOP", every_one_then + ";>---\r\nInput->"));     // F1
    EXPECT_TRUE(pty.answers("\x1b[1;5D", every_one_then + "s>---\r\nInput->"));  // Ctrl-Left
    // A lone Escape is the key 0x1B once nothing follows; so is Escape before a letter.
    EXPECT_TRUE(pty.answers("\x1b", "\r\n---<^[>---\r\nInput->"));
    EXPECT_TRUE(pty.answers("\x1bq", "\r\n---<^[>---\r\nInput->\r\n---<q>---\r\nInput->"));
    // An unknown sequence is dropped whole.
    EXPECT_TRUE(pty.answers("\x1b[200~3a01", "\r\n---<3>---"));
    EXPECT_TRUE(pty.shows(kPrompt));
    EXPECT_TRUE(pty.answers(" ", "--- Cancel ---\r\nInput->"));
    // Backspace, and the keys a terminal would otherwise act on, arrive as keys.
    const std::pair<const char*, const char*> keys[] = {
        {"\x7f", "---<^H>---"}, {"\x13", "---<^S>---"},  {"\x11", "---<^Q>---"}, {"\x16", "---<^V>---"},
        {"\x04", "---<^D>---"}, {"\x1c", "---<^\\>---"}, {"\x1a", "---<^Z>---"}, {"\x0f", "---<^O>---"},
    };
    for (const auto& [key, shown] : keys) {
        EXPECT_TRUE(pty.answers(key, std::string("\r\n") + shown + "\r\nInput->")) << shown;
    }
    EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(), 1);
}

// The longest the test may take between two writes that the program must see within its
// wait for the rest of a sequence (40 ms); a test held up longer proves nothing.
constexpr auto kWithinTheWait = std::chrono::milliseconds(25);

// The start of a sequence waits a moment for the rest: once the wait is over its bytes
// are keys of their own, what follows within the wait completes it, and an end that
// comes meanwhile leaves it no key at all.
TEST_F(Terminal, AnUnfinishedSequence) {
    std::size_t from = pty.shown.size();
    EXPECT_TRUE(pty.answers("\x1b[", "\r\n---<^[>---\r\nInput->\r\n---<[>---\r\nInput->"));
    EXPECT_TRUE(pty.answers("B", "\r\n---<B>---\r\nInput->"));  // a letter, no part of the sequence
    EXPECT_EQ(pty.shown.substr(from), "\r\n---<^[>---\r\nInput->\r\n---<[>---\r\nInput->\r\n---<B>---\r\nInput->");

    const std::string down = "\r\n"s + kEveryone + "Input->\r\n---<P>---\r\nInput->";
    from = pty.shown.size();
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty.type("\x1b["));
    usleep(10000);  // so that the rest comes in a read of its own
    if (std::chrono::steady_clock::now() - sent > kWithinTheWait) {
        GTEST_SKIP() << "held up between the two halves of a sequence";
    }
    EXPECT_TRUE(pty.answers("B", down));
    EXPECT_EQ(pty.shown.substr(from), down);

    // Were its bytes keys, the dialogue would show its prompt again before it is cancelled.
    ASSERT_TRUE(pty.answers("1", kPrompt));
    from = pty.shown.size();
    sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty.type("\x1b["));
    program->signal(SIGTERM);
    if (std::chrono::steady_clock::now() - sent > kWithinTheWait) {
        GTEST_SKIP() << "held up between a sequence's start and the signal";
    }
    EXPECT_EQ(wait_exit(), 1);
    const std::string ending = "--- Cancel ---\r\nInput->\r\n\r\nPresent: 0[persons]\r\nAbsent : 2[persons]\r\n";
    EXPECT_TRUE(pty.shows(ending, from));
    EXPECT_EQ(pty.shown.substr(from), ending);
    EXPECT_EQ(dir.read("tolvank.dat"), kNoOneMarked);
}

class TerminalEndSignal : public Terminal, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalEndSignal, EndsTheRollCallWithTheMarksKept) {
    ASSERT_TRUE(pty.answers("1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    ASSERT_TRUE(pty.answers("2", kPrompt));
    program->signal(GetParam());
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_TRUE(pty.shows("--- Cancel ---\r\nInput->\r\n\r\nPresent: 1[persons]\r\nAbsent : 1[persons]\r\n"));
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
    EXPECT_TRUE(pty.as_before());
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalEndSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) { return sigabbrev_np(signal.param); });

TEST_F(Terminal, AHangUpEndsTheRollCallWithTheMarksKept) {
    ASSERT_TRUE(pty.answers("1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    pty.close_both();  // the terminal window closes
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
}

TEST_F(Terminal, AKillLosesNoMark) {
    EXPECT_EQ(dir.read("tolvank.dat"), kNoOneMarked);
    ASSERT_TRUE(pty.answers("2+", "\tPRESENTt: [3A02]-[Bjorn]\r\nInput->"));
    ASSERT_TRUE(pty.answers("1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    ASSERT_TRUE(pty.answers("2-", "\tABSENT: [3A02]-[Bjorn]\r\nInput->"));
    program->signal(SIGKILL);
    EXPECT_EQ(wait_exit(), -1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
}

TEST_F(TerminalJob, AStopPutsTheTerminalBackUntilTheRollCallContinues) {
    program->signal(SIGTSTP);
    ASSERT_TRUE(program->stops());
    EXPECT_TRUE(pty.as_before());
    program->signal(SIGCONT);
    EXPECT_TRUE(pty.in_key_mode()) << "key mode again after SIGCONT";
    EXPECT_TRUE(pty.answers("1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
    EXPECT_TRUE(pty.as_before());
}

// The keys typed since the search line scrolled away are what the next key adds to:
// after a continue that line comes back with the prompt, as it was printed.
TEST_F(TerminalJob, AStopAndContinueShowThePendingSearchTextAgain) {
    const std::string pending = "---<3a>---\r\nInput->";
    ASSERT_TRUE(pty.answers("3a", "MATCH(3a): [\x1b[7m3A\x1b[27m02]-[Bjorn] 0\r\nInput->"));
    const std::size_t at_stop = pty.shown.size();
    program->signal(SIGTSTP);
    ASSERT_TRUE(program->stops());
    program->signal(SIGCONT);
    ASSERT_TRUE(pty.shows(pending, at_stop));
    EXPECT_EQ(pty.shown.substr(at_stop), pending);
    EXPECT_TRUE(pty.answers("01+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
}

}  // namespace
}  // namespace tolvank
