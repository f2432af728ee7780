#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support.hpp"

namespace tolvank {
namespace {

using testing::ScratchDir;

// The program running on a pseudo-terminal, as an operator's terminal would run it. The
// test keeps the terminal's own side open too, to read its settings.
struct TerminalRun {
    int screen = -1;    // the terminal program's side: keys go in, the screen comes out
    int terminal = -1;  // the side the program has as its standard streams
    pid_t child = -1;
    std::string shown;
};

TerminalRun start_on_terminal(const ScratchDir& dir, const char* table) {
    TerminalRun run;
    if (openpty(&run.screen, &run.terminal, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    run.child = fork();
    if (run.child == 0) {
        setsid();
        ioctl(run.terminal, TIOCSCTTY, 0);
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

// Types `keys` and waits until `answer` shows after what was already on the screen.
bool type(TerminalRun& run, std::string_view keys, std::string_view answer) {
    const std::size_t from = run.shown.size();
    return write(run.screen, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()) &&
           wait_for(run, answer, from);
}

int wait_exit(TerminalRun& run) {
    int status = 0;
    waitpid(run.child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void close_terminal(TerminalRun& run) {
    close(run.screen);
    close(run.terminal);
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Terminal, TakesKeysUnechoedAndRestoresTheTerminal) {
    ScratchDir dir;
    dir.write("t.tbl", "3A01 Anna\n3A02 Bjorn\n");
    TerminalRun run = start_on_terminal(dir, "t.tbl");
    ASSERT_GT(run.child, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(run.terminal, &before), 0);
    ASSERT_TRUE(wait_for(run, "Input->"));

    // No echo, and each line starts at the left margin.
    EXPECT_TRUE(type(run, "3", "---<3>---\r\n"));
    EXPECT_EQ(run.shown.substr(0, 18), "Input->\r\n---<3>---");
    termios during{};
    ASSERT_EQ(tcgetattr(run.terminal, &during), 0);
    EXPECT_FALSE(same_settings(before, during));
    // Enter arrives as a carriage return, which resets the search text.
    EXPECT_TRUE(type(run, "\r", "\r\n-BufferReset-\r\nInput->"));
    // Ctrl-C is a key like any other; the roll call goes on.
    EXPECT_TRUE(type(run, "\x03", "---<\x03>---\r\nInput->"));
    EXPECT_TRUE(type(run, "1+", "\tPRESENTt: [3A01]-[Anna]\r\nInput->"));
    EXPECT_TRUE(type(run, ". ", "Quit? (Y=SPC)\r\n"));
    EXPECT_EQ(wait_exit(run), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), "No.\tID\tName\r\n0\t3A01\tAnna\t1\r\n1\t3A02\tBjorn\t0\r\n");
    termios after{};
    ASSERT_EQ(tcgetattr(run.terminal, &after), 0);
    EXPECT_TRUE(same_settings(before, after));
    close_terminal(run);
}

}  // namespace
}  // namespace tolvank
