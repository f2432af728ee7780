// A table that never ends, such as /dev/zero, is read until the program is stopped, and
// in constant memory: after a zero byte nothing of a line is kept up to its line feed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "program_support.hpp"

namespace tolvank {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScratchDir;

constexpr std::size_t kFed = std::size_t{384} << 20;
// Far below what is fed, far above what the program needs: a loader that kept the
// zero bytes would run out of its address space, or show in its peak memory.
constexpr std::size_t kAddressLimit = std::size_t{96} << 20;
constexpr long kMostPeakKiB = 128 * 1024;
constexpr auto kTimeLimit = 60s;

// The program reading its table from a pipe on its standard input, under an address limit.
struct Endless {
    explicit Endless(const ScratchDir& dir)
        : table(testing::open_pipe()),
          err(testing::memory_file("")),
          program({.dir = dir.path,
                   .args = {"/dev/stdin"},
                   .in = table.read,
                   .err = err,
                   .address_limit = testing::kAddressLimitsWork ? kAddressLimit : 0}) {
        close(table.read);
    }

    testing::Pipe table;  // the program's table; the test writes into it
    int err;              // what the program writes on standard error
    testing::Program program;
};

// Writes `bytes` to `fd` before `deadline`; false when the reader has gone or time ran out.
bool feed(int fd, const std::string& bytes, Clock::time_point deadline) {
    for (std::size_t at = 0; at < bytes.size();) {
        pollfd ready{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0 || (ready.revents & POLLOUT) == 0) {
            return false;
        }
        const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(written);
    }
    return true;
}

TEST(EndlessTable, ZeroBytesFromAPipeAreReadInConstantMemoryUntilASignal) {
    struct Case {
        const char* what;
        std::string start;  // before the zero bytes, which never end
    };
    const Case cases[] = {
        {"zero bytes from the first byte on", ""},
        {"zero bytes inside a line after entries", "A1 Ann\r\nB2 Bob"},
    };
    // A reader that has gone makes the writes fail, rather than end the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    const std::string zeros(std::size_t{1} << 20, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Endless run(dir);
        const auto deadline = Clock::now() + kTimeLimit;
        bool fed = feed(run.table.write, c.start, deadline);
        for (std::size_t done = 0; fed && done < kFed; done += zeros.size()) {
            fed = feed(run.table.write, zeros, deadline);
        }
        EXPECT_TRUE(fed) << "the program stopped reading, or took too long";
        const bool ended = run.program.has_ended();
        EXPECT_FALSE(ended) << "the program ended while the table went on, wait status " << *run.program.wait();
        if (!ended) {
            run.program.signal(SIGTERM);
            const std::optional<int> status = run.program.wait(10s);
            EXPECT_TRUE(status.has_value()) << "the program did not end at SIGTERM";
            EXPECT_TRUE(status.has_value() && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM)
                << "wait status " << status.value_or(-1);
        }
        close(run.table.write);
        EXPECT_LT(run.program.peak_kib(), kMostPeakKiB);
        EXPECT_FALSE(fs::exists(dir.path / "tolvank.dat")) << "no listing is written before the table loads";
        std::string err(static_cast<std::size_t>(lseek(run.err, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(run.err, err.data(), err.size(), 0), static_cast<ssize_t>(err.size()));
        close(run.err);
        EXPECT_EQ(err, "");
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace tolvank
