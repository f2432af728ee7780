#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::open_pipe;
using testing::Program;
using testing::Pty;
using testing::ScratchDir;
using testing::totals;

constexpr const char* kTable = testing::kThreeEntries;
// The listing once Bjorn is marked present.
std::string bjorn_present() {
    return testing::listing_of("010");
}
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
// test; with every signal at its default action but those `ignored`.
Program start_program(const ScratchDir& dir, Streams streams, std::vector<int> ignored = {},
                      std::vector<std::string> env = {}) {
    return Program({.dir = dir.path,
                    .args = {"t.tbl"},
                    .in = streams.in,
                    .out = streams.out,
                    .err = streams.err,
                    .group = testing::Group::job,
                    .ignored = std::move(ignored),
                    .env = std::move(env)});
}

int open_file(const std::filesystem::path& path, int flags) {
    return open(path.c_str(), flags | O_CLOEXEC, 0644);
}

// `yes`, writing "y\n" into `keys` over and over until nobody reads them.
Program write_for_ever(const ScratchDir& dir, int keys) {
    return Program({.dir = dir.path, .out = keys, .program = "/usr/bin/yes"});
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
void expect_prompt_end(Program& child, int signal) {
    child.signal(signal);
    const std::optional<int> status = child.wait(kPromptly);
    ASSERT_TRUE(status.has_value()) << "still running " << kPromptly.count() << " ms after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
}

bool waits_on_write(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

TEST(EndSignals, EndTheRollCallPromptlyWhateverTheKeysAndTheOutputDo) {
    std::optional<Program> writer;
    int unread_output = -1;  // the reading end of a dialogue nobody reads
    int shared_output = -1;  // its writing end, which others may share
    const Busy ways[] = {
        {"keys always ready on a pipe, as from yes",
         [&](const ScratchDir& dir) {
             const testing::Pipe keys = open_pipe();
             EXPECT_EQ(write(keys.write, "2+", 2), 2);
             writer.emplace(write_for_ever(dir, keys.write));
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
             const testing::Pipe output = open_pipe();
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
            Program child = start_program(dir, streams);
            for (const int fd : {streams.in, streams.out, streams.err}) {
                close(fd);
            }
            ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == bjorn_present(); }));
            if (unread_output >= 0) {
                ASSERT_TRUE(waits_on_full_output(unread_output));
            }
            expect_prompt_end(child, signal);
            EXPECT_EQ(dir.read("stderr"), totals(1, 2));
            EXPECT_EQ(dir.read("tolvank.dat"), bjorn_present());
            if (writer.has_value()) {
                writer->wait();
                writer.reset();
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
        Pty pty;
        const int keys = open_file(dir.path / "keys", O_RDONLY);
        Program child = start_program(dir, {keys, pty.terminal, pty.terminal});
        close(keys);
        ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == bjorn_present(); }));
        ASSERT_TRUE(waits_on_full_output(pty.screen));
        expect_prompt_end(child, signal);
        EXPECT_EQ(dir.read("tolvank.dat"), bjorn_present());
        EXPECT_TRUE(waits_on_write(pty.terminal)) << "the terminal left without waits";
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
    const testing::Pipe output = open_pipe();
    dir.write("keys", keys_filling(fcntl(output.write, F_GETPIPE_SZ)));
    const Streams streams{open_file(dir.path / "keys", O_RDONLY), output.write,
                          open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC)};
    Program child = start_program(dir, streams);
    close(streams.in);
    close(streams.err);
    ASSERT_TRUE(eventually([&] { return dir.read("stderr") == totals(1, 2); }));
    std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(child.has_ended()) << "the last block did not wait";
    expect_prompt_end(child, SIGTERM);
    EXPECT_EQ(dir.read("tolvank.dat"), bjorn_present());
    EXPECT_TRUE(waits_on_write(output.write)) << "the pipe left without waits";
    close(output.read);
    close(output.write);
}

constexpr const char* kBjornMarked = "\tPRESENTt: [3A02]-[Bjorn]\nInput->";

TEST(FatalSignals, PutTheTerminalBackAndEndTheProgramAsTheSignalWould) {
    for (const int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        Pty pty;
        Program child = start_program(dir, {pty.terminal, pty.terminal, pty.terminal});
        ASSERT_TRUE(pty.in_key_mode());
        ASSERT_TRUE(pty.type("2+"));
        ASSERT_TRUE(pty.shows(on_screen(kBjornMarked)));
        child.signal(signal);
        const std::optional<int> status = child.wait(kPromptly);
        ASSERT_TRUE(status.has_value()) << "still running " << kPromptly.count() << " ms after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
        EXPECT_TRUE(pty.as_before());
        EXPECT_EQ(dir.read("tolvank.dat"), bjorn_present());
    }
}

constexpr const char* kBjornAndCeciliaPresent =
    "No.\tID\tName\r\n0\t3A01\tAnna\t0\r\n1\t3A02\tBjorn\t1\r\n2\t3B01\tCecilia\t1\r\n";

TEST(FatalSignals, StayIgnoredWhenTheProgramStartsWithThemIgnored) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    const testing::Pipe keys = open_pipe();
    const Streams streams{keys.read, dev_null(), open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC)};
    Program child = start_program(dir, streams, {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM});
    close(streams.in);
    close(streams.out);
    close(streams.err);
    ASSERT_EQ(write(keys.write, "2+", 2), 2);
    ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == bjorn_present(); }));
    for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        child.signal(signal);
    }
    ASSERT_EQ(write(keys.write, "b+. ", 4), 4);
    const std::optional<int> status = child.wait();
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
    const testing::Pipe output = open_pipe();
    close(output.read);  // its reader has gone before the first block
    const Streams streams{open_file(dir.path / "keys", O_RDONLY), output.write,
                          open_file(dir.path / "stderr", O_WRONLY | O_CREAT | O_TRUNC)};
    Program child = start_program(dir, streams);
    for (const int fd : {streams.in, streams.out, streams.err}) {
        close(fd);
    }
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_EQ(dir.read("stderr"), totals(2, 1));
    EXPECT_EQ(dir.read("tolvank.dat"), kBjornAndCeciliaPresent);
}

TEST(BrokenPipe, OnATerminalTheRollCallGoesOnAndTheTerminalIsPutBack) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    Pty pty;
    const testing::Pipe output = open_pipe();
    Program child = start_program(dir, {pty.terminal, output.write, pty.terminal});
    close(output.write);
    // As `tolvank t.tbl | head -c 10` does: ten bytes read, then the reader is gone.
    ASSERT_TRUE(pty.in_key_mode());
    ASSERT_TRUE(pty.type(kEnters));
    pollfd ready{output.read, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    char head[10];
    ASSERT_EQ(read(output.read, head, sizeof head), 10);
    EXPECT_EQ(std::string(head, sizeof head), "Input->\n-B");
    close(output.read);
    ASSERT_TRUE(pty.type(kEnters + "2+" + kEnters + "b+"));
    ASSERT_TRUE(eventually([&] { return dir.read("tolvank.dat") == kBjornAndCeciliaPresent; }));
    ASSERT_TRUE(pty.type(". "));
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_TRUE(pty.shows(on_screen(totals(2, 1))));
    EXPECT_TRUE(pty.as_before());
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
        Pty pty;
        Program child = start_program(dir, {pty.terminal, pty.terminal, pty.terminal});
        ASSERT_TRUE(pty.shows("Input->"));
        const std::string prompt = on_screen(wait.prompt);
        const std::size_t at_keys = *wait.keys == '\0' ? 0 : pty.shown.size();
        ASSERT_TRUE(pty.type(wait.keys));
        ASSERT_TRUE(pty.shows(prompt, at_keys));
        const std::size_t at_stop = pty.shown.size();
        child.signal(SIGTSTP);
        ASSERT_TRUE(child.stops());
        EXPECT_TRUE(pty.as_before()) << "the terminal kept in key mode while stopped";
        child.signal(SIGCONT);
        ASSERT_TRUE(pty.shows(prompt, at_stop));
        EXPECT_EQ(pty.shown.substr(at_stop), prompt);
        const std::size_t at_answer = pty.shown.size();
        ASSERT_TRUE(pty.type(wait.answer));
        EXPECT_TRUE(pty.shows(on_screen(wait.shown), at_answer));
        ASSERT_TRUE(pty.type(" \r. "));  // whatever waits now: a cancel or no match, then the quit
        const std::optional<int> status = child.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        EXPECT_TRUE(pty.as_before());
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
        Pty pty;
        const testing::Pipe keys = open_pipe();
        const int out = to_terminal ? pty.terminal : open_file(dir.path / "out", O_WRONLY | O_CREAT | O_TRUNC);
        // Without the highlight, a terminal gets the bytes of a file from this table.
        Program child = start_program(dir, {keys.read, out, dev_null()}, {}, {"NO_COLOR=1"});
        close(keys.read);
        ASSERT_EQ(write(keys.write, "2", 1), 1);
        int unread = 0;
        ASSERT_TRUE(eventually([&] { return ioctl(keys.write, FIONREAD, &unread) == 0 && unread == 0; }));
        child.signal(SIGTSTP);
        ASSERT_TRUE(child.stops());
        child.signal(SIGCONT);
        ASSERT_EQ(write(keys.write, "+. ", 3), 3);
        close(keys.write);
        const std::optional<int> status = child.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        if (to_terminal) {
            ASSERT_TRUE(pty.shows(on_screen(whole)));
            EXPECT_EQ(pty.shown, on_screen(whole));
        } else {
            close(out);
            EXPECT_EQ(dir.read("out"), whole);
        }
        EXPECT_EQ(dir.read("tolvank.dat"), bjorn_present());
    }
}

}  // namespace
}  // namespace tolvank
