#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <thread>

#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using testing::same_settings;
using testing::ScratchDir;
using testing::terminal_settings;
using testing::totals;

constexpr const char* kTable = testing::kThreeEntries;
constexpr const char* kBjornPresent =
    "No.\tID\tName\r\n0\t3A01\tAnna\t0\r\n1\t3A02\tBjorn\t1\r\n2\t3B01\tCecilia\t0\r\n";
// Well under a second, and far beyond what the program needs: an end signal is seen
// at the next key, which takes microseconds.
constexpr auto kPromptly = 1000ms;

// The program's standard streams.
struct Streams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts the program on t.tbl in `dir`, in a process group of its own within the test's
// session, so that a stop really stops it and what is meant for it never reaches the
// test. It starts as from a fresh shell: every signal at its default action but those
// `ignored` (as under nohup), none held, and no core file written. The test's own
// descriptors are opened close-on-exec.
pid_t start_program(const ScratchDir& dir, Streams streams, std::initializer_list<int> ignored = {}) {
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (int number = 1; number < NSIG; ++number) {
            std::signal(number, SIG_DFL);
        }
        for (const int number : ignored) {
            std::signal(number, SIG_IGN);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(streams.in, 0) < 0 || dup2(streams.out, 1) < 0 || dup2(streams.err, 2) < 0 ||
            chdir(dir.path.c_str()) != 0) {
            _exit(127);
        }
        execl(TOLVANK_BINARY, TOLVANK_BINARY, "t.tbl", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The wait status of `child` once it has ended, if it ends within `limit`; after that
// it is killed, and there is nothing.
std::optional<int> wait_within(pid_t child, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
    return status;
}

// True once `done` holds, false after a few seconds.
bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int open_file(const std::filesystem::path& path, int flags) {
    return open(path.c_str(), flags | O_CLOEXEC, 0644);
}

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe open_pipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    return {ends[0], ends[1]};
}

// A process that writes `keys` into `keys_pipe` over and over, as `yes` does, until
// nobody reads them.
pid_t write_for_ever(Pipe keys_pipe, std::string keys) {
    const pid_t writer = fork();
    if (writer == 0) {
        close(keys_pipe.read);
        std::signal(SIGPIPE, SIG_DFL);
        for (;;) {
            if (write(keys_pipe.write, keys.data(), keys.size()) < 0) {
                _exit(0);
            }
        }
    }
    return writer;
}

// What keeps the program busy when the signal comes: where its keys come from and where
// its dialogue goes. Every way starts with the keys "2+", which mark Bjorn present.
struct Busy {
    const char* what;
    std::function<Streams(const ScratchDir&)> set_up;
};

int dev_null() {
    return open_file("/dev/null", O_WRONLY);
}

// 10,000 special keys' zeros after the mark: each lists all three entries, which makes
// far more dialogue than a pipe holds.
const std::string kKeysListingEveryone = "2+" + std::string(10000, '\0');

// A pseudo-terminal: the program has `terminal` as its standard streams, or some of them;
// the test types into `screen` and reads from it what the program shows, and keeps
// `terminal` open to look at its settings.
struct Pty {
    int screen = -1;
    int terminal = -1;
    std::string shown;
};

Pty open_pty() {
    Pty pty;
    EXPECT_EQ(openpty(&pty.screen, &pty.terminal, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    fcntl(pty.screen, F_SETFD, FD_CLOEXEC);
    fcntl(pty.terminal, F_SETFD, FD_CLOEXEC);
    return pty;
}

void close_pty(const Pty& pty) {
    close(pty.screen);
    close(pty.terminal);
}

// True once `wanted` has shown on the screen at `from` or after it; false after a few
// seconds.
bool shows(Pty& pty, std::string_view wanted, std::size_t from = 0) {
    return eventually([&] {
        pollfd ready{pty.screen, POLLIN, 0};
        char piece[4096];
        while (poll(&ready, 1, 0) == 1) {
            const ssize_t got = read(pty.screen, piece, sizeof piece);
            if (got <= 0) {
                break;
            }
            pty.shown.append(piece, static_cast<std::size_t>(got));
        }
        return pty.shown.find(wanted, from) != std::string::npos;
    });
}

bool type(const Pty& pty, std::string_view keys) {
    return write(pty.screen, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// The dialogue as a terminal shows it: each line end also goes back to the left margin.
std::string on_screen(std::string_view text) {
    std::string shown;
    for (const char byte : text) {
        shown += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    }
    return shown;
}

// Until the output that nobody reads holds all it can and the program waits on it.
bool waits_on_full_output(int unread_output) {
    int held = 0;
    return eventually([&] {
        const int before = held;
        std::this_thread::sleep_for(20ms);
        return ioctl(unread_output, FIONREAD, &held) == 0 && held > 0 && held == before;
    });
}

// Sends `signal` to `child`, which must then end as after a confirmed quit, promptly.
void expect_prompt_end(pid_t child, int signal) {
    kill(child, signal);
    const std::optional<int> status = wait_within(child, kPromptly);
    ASSERT_TRUE(status.has_value()) << "still running " << kPromptly.count() << " ms after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
}

bool waits_on_write(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

TEST(EndSignals, EndTheRollCallPromptlyWhateverTheKeysAndTheOutputDo) {
    pid_t writer = -1;
    int unread_output = -1;  // the reading end of a dialogue nobody reads
    int shared_output = -1;  // its writing end, which others may share
    const Busy ways[] = {
        {"keys always ready on a pipe, as from yes",
         [&](const ScratchDir&) {
             const Pipe keys = open_pipe();
             EXPECT_EQ(write(keys.write, "2+", 2), 2);
             writer = write_for_ever(keys, "y\n");
             close(keys.write);
             return Streams{keys.read, dev_null(), -1};
         }},
        {"a key file of 300 MB",
         [](const ScratchDir& dir) {
             dir.write("keys", "2+");
             std::filesystem::resize_file(dir.path / "keys", 300 << 20);
             return Streams{open_file(dir.path / "keys", O_RDONLY), dev_null(), -1};
         }},
        {"the dialogue written into a pipe nobody reads",
         [&](const ScratchDir& dir) {
             dir.write("keys", kKeysListingEveryone);
             const Pipe output = open_pipe();
             unread_output = output.read;
             shared_output = fcntl(output.write, F_DUPFD_CLOEXEC, 0);
             return Streams{open_file(dir.path / "keys", O_RDONLY), output.write, -1};
         }},
    };
    for (const Busy& busy : ways) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(busy.what) + ", " + strsignal(signal));
            ScratchDir dir;
            dir.write("t.tbl", kTable);
            Streams streams = busy.set_up(dir);
            streams.err = open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
            const pid_t child = start_program(dir, streams);
            for (const int fd : {streams.in, streams.out, streams.err}) {
                close(fd);
            }
            ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == kBjornPresent; }));
            if (unread_output >= 0) {
                ASSERT_TRUE(waits_on_full_output(unread_output));
            }
            expect_prompt_end(child, signal);
            EXPECT_EQ(dir.read("stderr"), totals(1, 2));
            EXPECT_EQ(dir.read("tolvank.dat"), kBjornPresent);
            if (writer > 0) {
                wait_within(writer, 5s);
                writer = -1;
            }
            if (unread_output >= 0) {
                // What the output took before the signal, and nothing after it.
                const std::string expected = testing::run_program(dir, {"t.tbl"}, {kKeysListingEveryone}).out;
                std::string taken;
                char piece[4096];
                for (pollfd ready{unread_output, POLLIN, 0}; poll(&ready, 1, 50) == 1;) {
                    const ssize_t got = read(unread_output, piece, sizeof piece);
                    if (got <= 0) {
                        break;
                    }
                    taken.append(piece, static_cast<std::size_t>(got));
                }
                EXPECT_LT(taken.size(), expected.size());
                EXPECT_TRUE(expected.starts_with(taken)) << taken.size() << " bytes taken";
                EXPECT_TRUE(waits_on_write(shared_output)) << "the output left without waits";
                close(unread_output);
                close(shared_output);
                unread_output = -1;
            }
        }
    }
}

TEST(EndSignals, EndTheRollCallPromptlyOnATerminalThatTakesNoMore) {
    // As over a stalled connection: the dialogue and the totals go to a terminal whose
    // screen is not read. Where the dialogue is held up varies from run to run, and
    // with it what the terminal could still take after the signal: each signal thrice.
    for (const int signal : {SIGTERM, SIGTERM, SIGTERM, SIGINT, SIGINT, SIGINT, SIGHUP, SIGHUP, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        dir.write("keys", kKeysListingEveryone);
        Pty pty = open_pty();
        const int keys = open_file(dir.path / "keys", O_RDONLY);
        const pid_t child = start_program(dir, {keys, pty.terminal, pty.terminal});
        close(keys);
        ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == kBjornPresent; }));
        ASSERT_TRUE(waits_on_full_output(pty.screen));
        expect_prompt_end(child, signal);
        EXPECT_EQ(dir.read("tolvank.dat"), kBjornPresent);
        EXPECT_TRUE(waits_on_write(pty.terminal)) << "the terminal left without waits";
        close_pty(pty);
    }
}

// Keys that end in a last block of dialogue just past what the pipe holds, so that the
// program has written its totals and then waits at exit to write that block.
std::string keys_filling(int capacity) {
    ScratchDir probe;
    probe.write("t.tbl", kTable);
    const std::size_t base = testing::run_program(probe, {"t.tbl"}, {"2+"}).out.size();
    const std::size_t per_key = testing::run_program(probe, {"t.tbl"}, {std::string("2+\0", 3)}).out.size() - base;
    std::size_t keys = (static_cast<std::size_t>(capacity) - base) / per_key + 1;
    while ((base + keys * per_key) % 512 == 0) {
        ++keys;
    }
    EXPECT_LT(base + keys * per_key, static_cast<std::size_t>(capacity) + 512);
    return "2+" + std::string(keys, '\0');
}

TEST(EndSignals, FreeTheLastBlockHeldAtExitAndLeaveThePipeWaitingAsBefore) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    const Pipe output = open_pipe();
    dir.write("keys", keys_filling(fcntl(output.write, F_GETPIPE_SZ)));
    const Streams streams{open_file(dir.path / "keys", O_RDONLY), output.write,
                          open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC)};
    const pid_t child = start_program(dir, streams);
    close(streams.in);
    close(streams.err);
    ASSERT_TRUE(eventually([&] { return dir.read("stderr") == totals(1, 2); }));
    std::this_thread::sleep_for(50ms);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the last block did not wait";
    expect_prompt_end(child, SIGTERM);
    EXPECT_EQ(dir.read("tolvank.dat"), kBjornPresent);
    EXPECT_TRUE(waits_on_write(output.write)) << "the pipe left without waits";
    close(output.read);
    close(output.write);
}

// True once the program has put the terminal into key mode, so that what the test types
// is taken as keys, untranslated; false after a few seconds.
bool in_key_mode(const Pty& pty, const termios& before) {
    return eventually([&] { return !same_settings(before, terminal_settings(pty.terminal)); });
}

constexpr const char* kBjornMarked = "\tPRESENTt: [3A02]-[Bjorn]\nInput->";

TEST(FatalSignals, PutTheTerminalBackAndEndTheProgramAsTheSignalWould) {
    for (const int signal :
         {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        Pty pty = open_pty();
        const termios before = terminal_settings(pty.terminal);
        const pid_t child = start_program(dir, {pty.terminal, pty.terminal, pty.terminal});
        ASSERT_TRUE(in_key_mode(pty, before));
        ASSERT_TRUE(type(pty, "2+"));
        ASSERT_TRUE(shows(pty, on_screen(kBjornMarked)));
        kill(child, signal);
        const std::optional<int> status = wait_within(child, kPromptly);
        ASSERT_TRUE(status.has_value()) << "still running " << kPromptly.count() << " ms after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
        EXPECT_TRUE(same_settings(before, terminal_settings(pty.terminal)));
        EXPECT_EQ(dir.read("tolvank.dat"), kBjornPresent);
        close_pty(pty);
    }
}

constexpr const char* kBjornAndCeciliaPresent =
    "No.\tID\tName\r\n0\t3A01\tAnna\t0\r\n1\t3A02\tBjorn\t1\r\n2\t3B01\tCecilia\t1\r\n";

TEST(FatalSignals, StayIgnoredWhenTheProgramStartsWithThemIgnored) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    const Pipe keys = open_pipe();
    const Streams streams{keys.read, dev_null(), open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC)};
    const pid_t child = start_program(dir, streams, {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM});
    close(streams.in);
    close(streams.out);
    close(streams.err);
    ASSERT_EQ(write(keys.write, "2+", 2), 2);
    ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == kBjornPresent; }));
    for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        kill(child, signal);
    }
    ASSERT_EQ(write(keys.write, "b+. ", 4), 4);
    const std::optional<int> status = wait_within(child, 5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_EQ(dir.read("stderr"), totals(2, 1));
    EXPECT_EQ(dir.read("tolvank.dat"), kBjornAndCeciliaPresent);
    close(keys.write);
}

// Each Enter shows "Input->" and "-BufferReset-": thirty of them fill more than one
// block of the dialogue, so that the dialogue reaches its pipe before the next keys.
const std::string kEnters(30, '\r');

TEST(BrokenPipe, WithoutATerminalTheRollCallGoesOnToTheTotals) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    dir.write("keys", kEnters + "2+" + kEnters + "b+. ");
    const Pipe output = open_pipe();
    close(output.read);  // its reader has gone before the first block
    const Streams streams{open_file(dir.path / "keys", O_RDONLY), output.write,
                          open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC)};
    const pid_t child = start_program(dir, streams);
    for (const int fd : {streams.in, streams.out, streams.err}) {
        close(fd);
    }
    const std::optional<int> status = wait_within(child, 5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_EQ(dir.read("stderr"), totals(2, 1));
    EXPECT_EQ(dir.read("tolvank.dat"), kBjornAndCeciliaPresent);
}

TEST(BrokenPipe, OnATerminalTheRollCallGoesOnAndTheTerminalIsPutBack) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    Pty pty = open_pty();
    const termios before = terminal_settings(pty.terminal);
    const Pipe output = open_pipe();
    const pid_t child = start_program(dir, {pty.terminal, output.write, pty.terminal});
    close(output.write);
    // As `tolvank t.tbl | head -c 10` does: ten bytes read, then the reader is gone.
    ASSERT_TRUE(in_key_mode(pty, before));
    ASSERT_TRUE(type(pty, kEnters));
    pollfd ready{output.read, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    char head[10];
    ASSERT_EQ(read(output.read, head, sizeof head), 10);
    EXPECT_EQ(std::string(head, sizeof head), "Input->\n-B");
    close(output.read);
    ASSERT_TRUE(type(pty, kEnters + "2+" + kEnters + "b+"));
    ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == kBjornAndCeciliaPresent; }));
    ASSERT_TRUE(type(pty, ". "));
    const std::optional<int> status = wait_within(child, 5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_TRUE(shows(pty, on_screen(totals(2, 1))));
    EXPECT_TRUE(same_settings(before, terminal_settings(pty.terminal)));
    close_pty(pty);
}

// True once `child` has stopped, within a few seconds.
bool stops(pid_t child) {
    int status = 0;
    return eventually([&] { return waitpid(child, &status, WNOHANG | WUNTRACED) == child && WIFSTOPPED(status); });
}

// What waits for a key, the keys that lead there from the start, and a key that
// answers it with what that shows.
struct Waiting {
    const char* prompt;
    const char* keys;
    const char* answer;
    const char* shown;
};

TEST(StopAndContinue, ShowWhatWaitsForAKeyAgainOnTheTerminal) {
    const Waiting waits[] = {
        {"Input->", "", "2", testing::kDialoguePrompt},
        {testing::kDialoguePrompt, "2", "+", kBjornMarked},
        {"\t---- Already [Present], really? (Y='+')\n", "2+2+", "+", kBjornMarked},
        {"---- Already [Absent], really? (Y='-')\n", "2-", "-", "\tABSENT: [3A02]-[Bjorn]\nInput->"},
        {"Quit? (Y=SPC)\n", ".", "x", "Input->"},
    };
    for (const Waiting& wait : waits) {
        SCOPED_TRACE(wait.prompt);
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        Pty pty = open_pty();
        const termios before = terminal_settings(pty.terminal);
        const pid_t child = start_program(dir, {pty.terminal, pty.terminal, pty.terminal});
        ASSERT_TRUE(shows(pty, "Input->"));
        const std::string prompt = on_screen(wait.prompt);
        const std::size_t at_keys = *wait.keys == '\0' ? 0 : pty.shown.size();
        ASSERT_TRUE(type(pty, wait.keys));
        ASSERT_TRUE(shows(pty, prompt, at_keys));
        const std::size_t at_stop = pty.shown.size();
        kill(child, SIGTSTP);
        ASSERT_TRUE(stops(child));
        EXPECT_TRUE(same_settings(before, terminal_settings(pty.terminal)))
            << "the terminal kept in key mode while stopped";
        kill(child, SIGCONT);
        ASSERT_TRUE(shows(pty, prompt, at_stop));
        EXPECT_EQ(pty.shown.substr(at_stop), prompt);
        const std::size_t at_answer = pty.shown.size();
        ASSERT_TRUE(type(pty, wait.answer));
        EXPECT_TRUE(shows(pty, on_screen(wait.shown), at_answer));
        ASSERT_TRUE(type(pty, " \r. "));  // whatever waits now: a cancel or no match, then the quit
        const std::optional<int> status = wait_within(child, 5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        EXPECT_TRUE(same_settings(before, terminal_settings(pty.terminal)));
        close_pty(pty);
    }
}

TEST(StopAndContinue, ChangeNoByteWithKeysFromAPipe) {
    ScratchDir alone;
    alone.write("t.tbl", kTable);
    const std::string whole = testing::run_program(alone, {"t.tbl"}, {"2+. "}).out;
    for (const bool to_terminal : {false, true}) {
        SCOPED_TRACE(to_terminal ? "the dialogue on a terminal" : "the dialogue into a file");
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        Pty pty = open_pty();
        const Pipe keys = open_pipe();
        const int out = to_terminal ? pty.terminal : open_file(dir.path / "out", O_WRONLY | O_CREAT | O_TRUNC);
        const pid_t child = start_program(dir, {keys.read, out, dev_null()});
        close(keys.read);
        ASSERT_EQ(write(keys.write, "2", 1), 1);
        int unread = 0;
        ASSERT_TRUE(eventually([&] { return ioctl(keys.write, FIONREAD, &unread) == 0 && unread == 0; }));
        kill(child, SIGTSTP);
        ASSERT_TRUE(stops(child));
        kill(child, SIGCONT);
        ASSERT_EQ(write(keys.write, "+. ", 3), 3);
        close(keys.write);
        const std::optional<int> status = wait_within(child, 5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        if (to_terminal) {
            ASSERT_TRUE(shows(pty, on_screen(whole)));
            EXPECT_EQ(pty.shown, on_screen(whole));
        } else {
            close(out);
            EXPECT_EQ(dir.read("out"), whole);
        }
        EXPECT_EQ(dir.read("tolvank.dat"), kBjornPresent);
        close_pty(pty);
    }
}

}  // namespace
}  // namespace tolvank
