#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::totals;

constexpr const char* kTable = testing::kThreeEntries;
constexpr const char* kBjornPresent = "No.\tID\tName\r\n0\t3A01\tAnna\t0\r\n1\t3A02\tBjorn\t1\r\n2\t3B01\tCecilia\t0\r\n";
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
// test. It starts as from a fresh shell: every signal at its default action, none
// held, and no core file written. The test's own descriptors are opened close-on-exec.
pid_t start_program(const ScratchDir& dir, Streams streams) {
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (int number = 1; number < NSIG; ++number) {
            std::signal(number, SIG_DFL);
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

TEST(EndSignals, EndTheRollCallPromptlyWhateverTheKeysAndTheOutputDo) {
    pid_t writer = -1;
    int unread_output = -1;  // the reading end of a dialogue nobody reads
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
            if (unread_output >= 0) {  // until the dialogue waits on the full pipe
                int held = 0;
                ASSERT_TRUE(eventually([&] {
                    const int before = held;
                    std::this_thread::sleep_for(20ms);
                    return ioctl(unread_output, FIONREAD, &held) == 0 && held > 0 && held == before;
                }));
            }
            kill(child, signal);
            const std::optional<int> status = wait_within(child, kPromptly);
            ASSERT_TRUE(status.has_value()) << "still running " << kPromptly.count() << " ms after the signal";
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
            EXPECT_EQ(dir.read("stderr"), totals(1, 2));
            EXPECT_EQ(dir.read("tolvank.dat"), kBjornPresent);
            if (writer > 0) {
                wait_within(writer, 5s);
                writer = -1;
            }
            if (unread_output >= 0) {
                // What the pipe took before the signal, and nothing after it.
                const testing::Run whole = testing::run_program(dir, {"t.tbl"}, {kKeysListingEveryone});
                std::string piped(1 << 20, '\0');
                const ssize_t got = read(unread_output, piped.data(), piped.size());
                piped.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                EXPECT_LT(piped.size(), whole.out.size());
                EXPECT_TRUE(whole.out.starts_with(piped)) << piped.size() << " bytes in the pipe";
                close(unread_output);
                unread_output = -1;
            }
        }
    }
}

}  // namespace
}  // namespace tolvank
