// The listing when the disk under it fills up: the built program on a full device and on a
// small file system of its own, with the screen a pseudo-terminal that shows the dialogue
// and standard error in the order the operator sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kCannotWrite = "File can not write.(tolvank.dat)\n";
// Far beyond what any step here needs; only a program that hangs meets it.
constexpr auto kTimeLimit = 10s;

// The program running in a directory, its keys from a pipe, its standard output and
// error both on one pseudo-terminal (raw, so that its bytes arrive as written).
struct Screen {
    pid_t pid = -1;
    int keys = -1;
    int terminal = -1;
    std::string shown;  // everything the program has put on the screen so far
    Clock::time_point deadline = Clock::now() + kTimeLimit;
};

Screen start_on_a_screen(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    Screen screen;
    screen.terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (screen.terminal < 0 || grantpt(screen.terminal) != 0 || unlockpt(screen.terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return screen;
    }
    const int side = open(ptsname(screen.terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(side, &raw);
    cfmakeraw(&raw);
    tcsetattr(side, TCSANOW, &raw);
    int pipe_ends[2];
    if (side < 0 || pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return screen;
    }
    std::vector<char*> argv{const_cast<char*>(TOLVANK_BINARY)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    screen.pid = fork();
    if (screen.pid == 0) {
        if (chdir(dir.c_str()) != 0 || dup2(pipe_ends[0], 0) < 0 || dup2(side, 1) < 0 || dup2(side, 2) < 0) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(side);
    close(pipe_ends[0]);
    screen.keys = pipe_ends[1];
    return screen;
}

// Reads the screen until it shows `text` (anywhere after what was shown before), the
// program ends, or the time is up; true when it shows the text.
bool wait_for(Screen& screen, const std::string& text) {
    const std::size_t from = screen.shown.size() >= text.size() ? screen.shown.size() - text.size() : 0;
    while (screen.shown.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(screen.deadline - Clock::now());
        pollfd ready{screen.terminal, POLLIN, 0};
        if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char bytes[4096];
        const ssize_t got = read(screen.terminal, bytes, sizeof bytes);
        if (got <= 0) {
            return false;  // the program has ended: the terminal has no writer left
        }
        screen.shown.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
}

void type(const Screen& screen, const std::string& keys) {
    ASSERT_EQ(write(screen.keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Closes the keys, reads the screen to its end and returns the exit status, or -1 when the
// program did not exit on its own in time (it is killed then).
int wait_for_the_end(Screen& screen) {
    close(screen.keys);
    wait_for(screen, std::string(1, '\0'));  // no program prints this: reads until the end
    int status = 0;
    while (waitpid(screen.pid, &status, WNOHANG) == 0) {
        if (Clock::now() > screen.deadline) {
            kill(screen.pid, SIGKILL);
            waitpid(screen.pid, &status, 0);
            return -1;
        }
        usleep(1000);
    }
    close(screen.terminal);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t times_shown(const std::string& shown, const std::string& text) {
    std::size_t times = 0;
    for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) {
        ++times;
    }
    return times;
}

TEST(ListingOnAFullDisk, TheFirstFailureShowsAtOnceAndAgainAfterTheTotals) {
    const testing::ScratchDir dir;
    dir.write("t.tbl", testing::kThreeEntries);
    std::filesystem::create_symlink("/dev/full", dir.path / "tolvank.dat");
    Screen screen = start_on_a_screen(dir.path, {"t.tbl"});
    ASSERT_GT(screen.pid, 0);
    // The whole listing fails before the first prompt, so the operator sees it first; the
    // mark that fails later shows nothing more until the end.
    ASSERT_TRUE(wait_for(screen, "Input->")) << screen.shown;
    EXPECT_EQ(screen.shown, std::string(kCannotWrite) + "Input->");
    type(screen, "b+. ");
    EXPECT_EQ(wait_for_the_end(screen), 4);
    EXPECT_EQ(screen.shown, std::string(kCannotWrite) + "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n" +
                                testing::kDialoguePrompt + "\tPRESENTt: [3B01]-[Cecilia]\nInput->\nQuit? (Y=SPC)\n" +
                                testing::totals(1, 2) + kCannotWrite);
}

// A file system of its own size mounted on a directory for this process alone, and
// unmounted again by the destructor.
struct SmallFileSystem {
    SmallFileSystem(const std::filesystem::path& at, const std::string& size) : dir(at) {
        if (geteuid() != 0) {
            why_not = "mounting a file system needs root";
        } else if (unshare(CLONE_NEWNS) != 0) {
            why_not = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   mount("tolvank-test", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            why_not = std::string("no tmpfs: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (why_not.empty()) {
            umount2(dir.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    std::filesystem::path dir;
    std::string why_not;  // empty once it is mounted
};

// Fills the file system of `dir` with one file but for `room` bytes.
void fill_but(const std::filesystem::path& dir, off_t room) {
    const int filler = open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(65536, 'f');
    off_t size = 0;
    for (ssize_t written = 0; (written = write(filler, block.data(), block.size())) > 0;) {
        size += written;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_GT(size, room);
    ASSERT_EQ(ftruncate(filler, size - room), 0);
    close(filler);
}

TEST(ListingOnAFullDisk, OnceTheDiskHasRoomAgainEveryConfirmedMarkIsOnIt) {
    const testing::ScratchDir tables;
    const testing::ScratchDir dir;
    const SmallFileSystem disk(dir.path, "1m");
    if (!disk.why_not.empty()) {
        GTEST_SKIP() << disk.why_not;
    }
    // Four entries of 40,000-byte names: a listing of three blocks, of which the disk has
    // room for the first.
    const std::string name(40000, 'n');
    const std::string table = "a1 " + name + "\nb2 " + name + "\nc3 " + name + "\nd4 " + name + "\n";
    const testing::Entries entries = *testing::model_table(table);
    tables.write("t.tbl", table);
    fill_but(dir.path, 65536);
    Screen screen = start_on_a_screen(dir.path, {(tables.path / "t.tbl").string()});
    ASSERT_GT(screen.pid, 0);
    EXPECT_TRUE(wait_for(screen, std::string(kCannotWrite) + "Input->")) << screen.shown;
    const std::string cut = dir.read("tolvank.dat");
    EXPECT_LT(cut.size(), testing::model_listing(entries, "0000").size()) << "the disk was full";
    EXPECT_EQ(cut, testing::model_listing(entries, "0000").substr(0, cut.size()));
    std::filesystem::remove(dir.path / "filler");
    // Each mark is confirmed on the screen, the program is killed at once after the last.
    for (const char* id : {"a1", "c3", "d4"}) {
        type(screen, std::string(1, id[0]) + "+");
        EXPECT_TRUE(wait_for(screen, std::string("PRESENTt: [") + id + "]")) << id;
    }
    kill(screen.pid, SIGKILL);
    int status = 0;
    waitpid(screen.pid, &status, 0);
    close(screen.keys);
    close(screen.terminal);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::model_listing(entries, "1011"));
    EXPECT_EQ(times_shown(screen.shown, kCannotWrite), 1U);
}

}  // namespace
}  // namespace tolvank
