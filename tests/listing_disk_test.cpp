// The listing when the disk under it fills up: the built program on a full device and on a
// small file system of its own, with the screen a pseudo-terminal that shows the dialogue
// and standard error in the order the operator sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program_support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

constexpr const char* kCannotWrite = "File can not write.(tolvank.dat)\n";
constexpr const char* kNotOnDisk = "Mark not yet on the disk.(tolvank.dat)\n";

// The program running in a directory, its keys from a pipe, its standard output and
// error both on one pseudo-terminal (raw, so that its bytes arrive as written).
struct Screen {
    Screen(const std::filesystem::path& dir, const std::vector<std::string>& args)
        : keys(testing::open_pipe()),
          program({.dir = dir, .args = args, .in = keys.read, .out = pty.terminal, .err = pty.terminal}) {
        close(keys.read);
        pty.close_terminal();  // so that the screen ends with the program
    }
    ~Screen() {
        close(keys.write);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void type(const std::string& typed) const {
        ASSERT_EQ(write(keys.write, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    // Closes the keys, reads the screen to its end and returns the exit status, or -1 when
    // the program did not exit on its own in time (it is killed then).
    int wait_for_the_end() {
        close(keys.write);
        keys.write = -1;
        EXPECT_TRUE(pty.read_to_end());
        return testing::exit_code(program.wait());
    }

    testing::Pty pty{testing::Pty::raw};
    testing::Pipe keys;
    testing::Program program;
};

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
    Screen screen(dir.path, {"t.tbl"});
    // The whole listing fails before the first prompt, so the operator sees it first; the
    // mark that fails later says only that it is not on the disk yet.
    ASSERT_TRUE(screen.pty.shows("Input->")) << screen.pty.shown;
    EXPECT_EQ(screen.pty.shown, std::string(kCannotWrite) + "Input->");
    screen.type("b+. ");
    EXPECT_EQ(screen.wait_for_the_end(), 4);
    EXPECT_EQ(screen.pty.shown, std::string(kCannotWrite) +
                                    "Input->\n---<b>---\nMATCH(b): [3\x1b[7mB\x1b[27m01]-[Cecilia] 0\n" +
                                    testing::kDialoguePrompt + "\tPRESENTt: [3B01]-[Cecilia]\n" + kNotOnDisk +
                                    "Input->\nQuit? (Y=SPC)\n" + testing::totals(1, 2) + kCannotWrite);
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
    Screen screen(dir.path, {(tables.path / "t.tbl").string()});
    EXPECT_TRUE(screen.pty.shows(std::string(kCannotWrite) + "Input->")) << screen.pty.shown;
    // The listing that did not fit is never put in place as a piece of itself, nor left beside.
    EXPECT_EQ(dir.read("tolvank.dat"), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "tolvank.dat.new"));
    std::filesystem::remove(dir.path / "filler");
    // Each mark is confirmed on the screen, the program is killed at once after the last.
    for (const char* id : {"a1", "c3", "d4"}) {
        const std::size_t from = screen.pty.shown.size();
        screen.type(std::string(1, id[0]) + "+");
        EXPECT_TRUE(screen.pty.shows(std::string("PRESENTt: [") + id + "]", from)) << id;
    }
    screen.program.signal(SIGKILL);
    EXPECT_TRUE(screen.program.wait().has_value());
    EXPECT_EQ(dir.read("tolvank.dat"), testing::model_listing(entries, "1011"));
    EXPECT_EQ(times_shown(screen.pty.shown, kCannotWrite), 1U);
}

}  // namespace
}  // namespace tolvank
