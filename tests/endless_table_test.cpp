// A table that never ends, such as /dev/zero, is read until the program is stopped, and
// in constant memory: after a zero byte nothing of a line is kept up to its line feed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScratchDir;

constexpr std::size_t kFed = std::size_t{384} << 20;
// Far below what is fed, far above what the program needs: a loader that kept the
// zero bytes would run out of its address space, or show in its peak memory.
constexpr rlim_t kAddressLimit = rlim_t{96} << 20;
constexpr long kMostPeakKiB = 128 * 1024;
constexpr auto kTimeLimit = 60s;

struct Endless {
    pid_t child = -1;
    int table = -1;  // the writing end of the program's table, a pipe
    int err = -1;    // what the program writes on standard error
};

// The program reading its table from a pipe on its standard input, under an address limit.
Endless start_on_pipe(const ScratchDir& dir) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const int err = memfd_create("stderr", 0);
    const pid_t child = fork();
    if (child == 0) {
#ifndef TOLVANK_NO_ADDRESS_LIMIT
        const rlimit limit{kAddressLimit, kAddressLimit};
        setrlimit(RLIMIT_AS, &limit);
#endif
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(dir.path.c_str()) != 0 || dup2(ends[0], 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        close(ends[1]);
        execl(TOLVANK_BINARY, TOLVANK_BINARY, "/dev/stdin", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    return {child, ends[1], err};
}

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

// The child's wait status and its peak memory in KiB, or -1 when it did not end in time.
int wait_until(pid_t child, Clock::time_point deadline, long& peak_kib) {
    for (;;) {
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, WNOHANG, &usage) == child) {
            peak_kib = usage.ru_maxrss;
            return status;
        }
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(10000);
    }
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
        const Endless run = start_on_pipe(dir);
        const auto deadline = Clock::now() + kTimeLimit;
        bool fed = feed(run.table, c.start, deadline);
        for (std::size_t done = 0; fed && done < kFed; done += zeros.size()) {
            fed = feed(run.table, zeros, deadline);
        }
        EXPECT_TRUE(fed) << "the program stopped reading, or took too long";
        int status = 0;
        const pid_t ended = waitpid(run.child, &status, WNOHANG);
        EXPECT_EQ(ended, 0) << "the program ended while the table went on, wait status " << status;
        long peak_kib = 0;
        if (ended == 0) {
            kill(run.child, SIGTERM);
            status = wait_until(run.child, Clock::now() + 10s, peak_kib);
            EXPECT_NE(status, -1) << "the program did not end at SIGTERM";
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
        }
        close(run.table);
        EXPECT_LT(peak_kib, kMostPeakKiB);
        EXPECT_EQ(dir.read("tolvank.dat"), "") << "emptied at the start, not written before the table loads";
        std::string err(static_cast<std::size_t>(lseek(run.err, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(run.err, err.data(), err.size(), 0), static_cast<ssize_t>(err.size()));
        close(run.err);
        EXPECT_EQ(err, "");
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace tolvank
