// The program on a pseudo-terminal, as an operator's terminal runs it: key mode and the
// settings given back, keys a terminal would act on, the sequences of special keys, and
// the ends of a roll call that come from the terminal or from outside.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::same_settings;
using testing::ScratchDir;
using testing::terminal_settings;

// The program running on a pseudo-terminal, as an operator's terminal would run it. The
// test keeps the terminal's own side open too, to read its settings.
struct TerminalRun {
    int screen = -1;    // the terminal program's side: keys go in, the screen comes out
    int terminal = -1;  // the side the program has as its standard streams
    pid_t child = -1;
    std::string shown;
};

enum class Session {
    // The terminal is the program's controlling terminal, as in a terminal window; its
    // hang-up sends SIGHUP.
    own,
    // The program is a job of the test's session, so that a stop signal really stops it
    // (a process group with no parent in its session is never stopped).
    shared,
};

TerminalRun start_on_terminal(const ScratchDir& dir, const char* table, Session session) {
    TerminalRun run;
    if (openpty(&run.screen, &run.terminal, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    run.child = fork();
    if (run.child == 0) {
        if (session == Session::own) {
            setsid();
            ioctl(run.terminal, TIOCSCTTY, 0);
        } else {
            setpgid(0, 0);
        }
        dup2(run.terminal, 0);
        dup2(run.terminal, 1);
        dup2(run.terminal, 2);
        close(run.screen);
        if (chdir(dir.path.c_str()) == 0) {
            execl(TOLVANK_BINARY, TOLVANK_BINARY, table, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return run;
}

// Reads the screen until `wanted` has been shown since `from`; false after a few seconds.
bool wait_for(TerminalRun& run, std::string_view wanted, std::size_t from = 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (run.shown.find(wanted, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        pollfd ready{run.screen, POLLIN, 0};
        if (poll(&ready, 1, 100) == 1) {
            char piece[4096];
            const ssize_t got = read(run.screen, piece, sizeof piece);
            if (got > 0) {
                run.shown.append(piece, static_cast<std::size_t>(got));
            }
        }
    }
    return true;
}

bool send(const TerminalRun& run, std::string_view keys) {
    return write(run.screen, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// Types `keys` and waits until `answer` shows after what was already on the screen.
bool type(TerminalRun& run, std::string_view keys, std::string_view answer) {
    const std::size_t from = run.shown.size();
    return send(run, keys) && wait_for(run, answer, from);
}

// The program's exit status once it has ended, -1 when a signal ended it. One still
// running after a few seconds is killed, and that is -2.
int wait_exit(TerminalRun& run) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(run.child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    if (ended == 0) {
        kill(run.child, SIGKILL);
        waitpid(run.child, nullptr, 0);
        run.child = -1;
        return -2;
    }
    run.child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True once the program has stopped, false after a few seconds.
bool wait_stopped(const TerminalRun& run) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(run.child, &status, WNOHANG | WUNTRACED) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        usleep(1000);
    }
    return WIFSTOPPED(status);
}

constexpr const char* kTwoEntries = "3A01 Anna\n3A02 Bjorn\n";
constexpr const char* kNoOneMarked = "No.\tID\tName\r\n0\t3A01\tAnna\t0\r\n1\t3A02\tBjorn\t0\r\n";
constexpr const char* kAnnaPresent = "No.\tID\tName\r\n0\t3A01\tAnna\t1\r\n1\t3A02\tBjorn\t0\r\n";
constexpr const char* kEveryone = "---<>---\r\nMATCH(): [3A01]-[Anna] 0\r\nMATCH(): [3A02]-[Bjorn] 0\r\n";
constexpr const char* kPrompt = "(Present = +, Absent = -, Cancel = SPC)\r\n";

// A roll call on kTwoEntries in a scratch directory, started on a pseudo-terminal and
// showing its first prompt. A program the test leaves running is killed at its end.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        start(Session::own);
    }

    void TearDown() override {
        if (run.child > 0) {
            kill(run.child, SIGKILL);
            waitpid(run.child, nullptr, 0);
        }
        for (int* side : {&run.screen, &run.terminal}) {
            if (*side >= 0) {
                close(*side);
                *side = -1;
            }
        }
    }

    void start(Session session) {
        dir.write("t.tbl", kTwoEntries);
        run = start_on_terminal(dir, "t.tbl", session);
        ASSERT_GT(run.child, 0);
        before = terminal_settings(run.terminal);
        ASSERT_TRUE(wait_for(run, "Input->"));
    }

    ScratchDir dir;
    TerminalRun run;
    termios before{};  // the terminal's settings before the program took it
};

// The roll call as a job of the test's session, which a stop signal really stops.
class TerminalJob : public Terminal {
protected:
    void SetUp() override {
        start(Session::shared);
    }
};

TEST_F(Terminal, TakesKeysUnechoedAndRestoresTheTerminal) {
    // No echo, and each line starts at the left margin.
    EXPECT_TRUE(type(run, "3", "---<3>---\r\n"));
    EXPECT_EQ(run.shown.substr(0, 18), "Input->\r\n---<3>---");
    EXPECT_FALSE(same_settings(before, terminal_settings(run.terminal)));
    // Enter arrives as a carriage return, which resets the search text.
    EXPECT_TRUE(type(run, "\r", "\r\n-BufferReset-\r\nInput->"));
    // Ctrl-C is a key like any other; the roll call goes on.
    EXPECT_TRUE(type(run, "\x03", "---<\x03>---\r\nInput->"));
    EXPECT_TRUE(type(run, "1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    EXPECT_TRUE(type(run, ". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(run), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
    EXPECT_TRUE(same_settings(before, terminal_settings(run.terminal)));
}

TEST_F(Terminal, SpecialKeysAndControlKeys) {
    const std::string every_one_then = std::string(kEveryone) + "Input->\r\n---<";
    // A special key is a 0, which searches the unchanged text, then its scan code.
    EXPECT_TRUE(type(run, "\x1b[A", every_one_then + "H>---\r\nInput->"));     // Up
    EXPECT_TRUE(type(run, "\x1bOP", every_one_then + ";>---\r\nInput->"));     // F1
    EXPECT_TRUE(type(run, "\x1b[1;5D", every_one_then + "s>---\r\nInput->"));  // Ctrl-Left
    // A lone Escape is the key 0x1B once nothing follows; so is Escape before a letter.
    EXPECT_TRUE(type(run, "\x1b", "\r\n---<\x1b>---\r\nInput->"));
    EXPECT_TRUE(type(run, "\x1bq", "\r\n---<\x1b>---\r\nInput->\r\n---<q>---\r\nInput->"));
    // An unknown sequence is dropped whole.
    EXPECT_TRUE(type(run, "\x1b[200~3a01", "\r\n---<3>---"));
    EXPECT_TRUE(wait_for(run, kPrompt));
    EXPECT_TRUE(type(run, " ", "--- Cancel ---\r\nInput->"));
    // Backspace, and the keys a terminal would otherwise act on, arrive as keys.
    const std::pair<const char*, const char*> keys[] = {
        {"\x7f", "---<\x08>---"}, {"\x13", "---<\x13>---"}, {"\x11", "---<\x11>---"}, {"\x16", "---<\x16>---"},
        {"\x04", "---<\x04>---"}, {"\x1c", "---<\x1c>---"}, {"\x1a", "---<\x1a>---"}, {"\x0f", "---<\x0f>---"},
    };
    for (const auto& [key, shown] : keys) {
        EXPECT_TRUE(type(run, key, std::string("\r\n") + shown + "\r\nInput->")) << shown;
    }
    EXPECT_TRUE(type(run, ". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(run), 1);
}

// The longest the test may take between two writes that the program must see within its
// wait for the rest of a sequence (40 ms); a test held up longer proves nothing.
constexpr auto kWithinTheWait = std::chrono::milliseconds(25);

// The start of a sequence waits a moment for the rest: once the wait is over its bytes
// are keys of their own, what follows within the wait completes it, and an end that
// comes meanwhile leaves it no key at all.
TEST_F(Terminal, AnUnfinishedSequence) {
    std::size_t from = run.shown.size();
    EXPECT_TRUE(type(run, "\x1b[", "\r\n---<\x1b>---\r\nInput->\r\n---<[>---\r\nInput->"));
    EXPECT_TRUE(type(run, "B", "\r\n---<B>---\r\nInput->"));  // a letter, no part of the sequence
    EXPECT_EQ(run.shown.substr(from), "\r\n---<\x1b>---\r\nInput->\r\n---<[>---\r\nInput->\r\n---<B>---\r\nInput->");

    const std::string down = "\r\n"s + kEveryone + "Input->\r\n---<P>---\r\nInput->";
    from = run.shown.size();
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(run, "\x1b["));
    usleep(10000);  // so that the rest comes in a read of its own
    if (std::chrono::steady_clock::now() - sent > kWithinTheWait) {
        GTEST_SKIP() << "held up between the two halves of a sequence";
    }
    EXPECT_TRUE(type(run, "B", down));
    EXPECT_EQ(run.shown.substr(from), down);

    // Were its bytes keys, the dialogue would show its prompt again before it is cancelled.
    ASSERT_TRUE(type(run, "1", kPrompt));
    from = run.shown.size();
    sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(run, "\x1b["));
    kill(run.child, SIGTERM);
    if (std::chrono::steady_clock::now() - sent > kWithinTheWait) {
        GTEST_SKIP() << "held up between a sequence's start and the signal";
    }
    EXPECT_EQ(wait_exit(run), 1);
    const std::string ending = "--- Cancel ---\r\nInput->\r\n\r\nPresent: 0[persons]\r\nAbsent : 2[persons]\r\n";
    EXPECT_TRUE(wait_for(run, ending, from));
    EXPECT_EQ(run.shown.substr(from), ending);
    EXPECT_EQ(dir.read("tolvank.dat"), kNoOneMarked);
}

class TerminalEndSignal : public Terminal, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalEndSignal, EndsTheRollCallWithTheMarksKept) {
    ASSERT_TRUE(type(run, "1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    ASSERT_TRUE(type(run, "2", kPrompt));
    kill(run.child, GetParam());
    EXPECT_EQ(wait_exit(run), 1);
    EXPECT_TRUE(wait_for(run, "--- Cancel ---\r\nInput->\r\n\r\nPresent: 1[persons]\r\nAbsent : 1[persons]\r\n"));
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
    EXPECT_TRUE(same_settings(before, terminal_settings(run.terminal)));
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalEndSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) { return sigabbrev_np(signal.param); });

TEST_F(Terminal, AHangUpEndsTheRollCallWithTheMarksKept) {
    ASSERT_TRUE(type(run, "1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    close(run.terminal);
    close(run.screen);  // the terminal window closes
    run.terminal = run.screen = -1;
    EXPECT_EQ(wait_exit(run), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
}

TEST_F(Terminal, AKillLosesNoMark) {
    EXPECT_EQ(dir.read("tolvank.dat"), kNoOneMarked);
    ASSERT_TRUE(type(run, "2+", "\tPRESENTt: [3A02]-[Bjorn]\r\nInput->"));
    ASSERT_TRUE(type(run, "1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    ASSERT_TRUE(type(run, "2-", "\tABSENT: [3A02]-[Bjorn]\r\nInput->"));
    kill(run.child, SIGKILL);
    EXPECT_EQ(wait_exit(run), -1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
}

TEST_F(TerminalJob, AStopPutsTheTerminalBackUntilTheRollCallContinues) {
    kill(run.child, SIGTSTP);
    ASSERT_TRUE(wait_stopped(run));
    EXPECT_TRUE(same_settings(before, terminal_settings(run.terminal)));
    kill(run.child, SIGCONT);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (same_settings(before, terminal_settings(run.terminal)) && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    EXPECT_FALSE(same_settings(before, terminal_settings(run.terminal))) << "key mode again after SIGCONT";
    EXPECT_TRUE(type(run, "1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    EXPECT_TRUE(type(run, ". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(run), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), kAnnaPresent);
    EXPECT_TRUE(same_settings(before, terminal_settings(run.terminal)));
}

}  // namespace
}  // namespace tolvank
