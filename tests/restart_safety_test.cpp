// No link, slip or planted file loses a roll call: a backup is only replaced by a better
// one, links between the files are refused, every read has a bound, the lock holds in an
// unreadable directory, and a shared directory's foreign files are not used. The built
// program in scratch directories; kills at every step are the fault sweep's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "program_support.hpp"

namespace tolvank {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::files_in;
using testing::listing_of;
using testing::Program;
using testing::run_program;
using testing::ScratchDir;

constexpr const char* kTable = testing::kThreeEntries;

// Runs `command` with /bin/sh in `dir`, the program's path in $B; its exit status.
int shell(const ScratchDir& dir, const std::string& command) {
    // The path sits in single quotes inside the assignment, so a path with a single quote in it
    // would break the command; the commands themselves use "$B" in double quotes to keep a path
    // with spaces in one word.
    Program run({.dir = dir.path,
                 .args = {"-c", "B='" + testing::program_path().string() + "'; " + command},
                 .program = "/bin/sh"});
    return testing::exit_code(run.wait(std::chrono::seconds(60)));
}

// A table of `count` entries.
std::string big_table(std::size_t count) {
    // Each id carries its index, so no two entries share one: a count of 2 gives "id0 name0" and
    // "id1 name1", each ended by a line feed.
    std::string table;
    for (std::size_t i = 0; i < count; ++i) {
        table += "id" + std::to_string(i) + " name" + std::to_string(i) + "\n";
    }
    return table;
}

// The marked listing goes into the backup at the second start and has to stay there through the
// third, whose own predecessor is a listing without marks. The resume is then refused until the
// backup is moved back by hand, as its message says.
TEST(BackupOnlyGrowsSafer, APlainStartByMistakeThenAResumeLosesNothing) {
    ScratchDir dir;
    dir.write("class.tbl", kTable);
    // These keys mark the first entry and, by the part "3b" of its id, the third, which gives the
    // marks "101" expected in the backup from here on.
    ASSERT_EQ(run_program(dir, {"class.tbl"}, {"3a01+3b+. "}).status, 1);
    ASSERT_EQ(run_program(dir, {"class.tbl"}, {". "}).status, 1);
    EXPECT_EQ(dir.read("tolvank.bak"), listing_of("101"));
    ASSERT_EQ(run_program(dir, {"class.tbl"}, {". "}).status, 1);
    EXPECT_EQ(dir.read("tolvank.bak"), listing_of("101")) << "a listing without marks never replaces one with";
    // Taken before the refused resume, so that the comparison after it shows that neither the
    // listing nor the backup was touched.
    const auto before = files_in(dir);
    const testing::Run resume = run_program(dir, {"--resume", "class.tbl"}, {". "});
    EXPECT_EQ(resume.status, 4);
    EXPECT_EQ(resume.err,
              "Listing holds no mark, the backup does: mv tolvank.bak tolvank.dat, then --resume; or see --history.\n");
    EXPECT_EQ(files_in(dir), before);
    // This is the mv from the message: the rename replaces the unmarked tolvank.dat, and the
    // resume below goes on from "101", so marking 3a02 completes it to "111".
    fs::rename(dir.path / "tolvank.bak", dir.path / "tolvank.dat");
    const testing::Run resumed = run_program(dir, {"--resume", "class.tbl"}, {"3a02+. "});
    EXPECT_EQ(resumed.status, 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("111"));
}

// Each case lets one file be two of table, listing and backup at once. Rotating or writing one
// role would destroy the other, so a plain start and a resume both have to end with status 4 and
// leave the directory as it was.
TEST(BackupOnlyGrowsSafer, OneFileForTwoRolesIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        // Both maps go from the name of the link to the file it leads to.
        std::map<std::string, std::string> symlinks;
        std::map<std::string, std::string> hard_links;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string marked = listing_of("110");
    const Case cases[] = {
        {"the listing a hard link of the backup",
         {},
         {{"tolvank.dat", "tolvank.bak"}},
         {"t.tbl"},
         "File can not open.(tolvank.dat)\n"},
        {"the listing a link to the backup",
         {{"tolvank.dat", "tolvank.bak"}},
         {},
         {"t.tbl"},
         "File can not open.(tolvank.dat)\n"},
        {"the table named tolvank.bak", {}, {}, {"tolvank.bak"}, "File can not open.(tolvank.bak)\n"},
        {"the table a link to the backup",
         {{"t2.tbl", "tolvank.bak"}},
         {},
         {"t2.tbl"},
         "File can not open.(tolvank.bak)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        // When t.tbl is the table, tolvank.bak holds a marked listing that could be lost; in the
        // other cases tolvank.bak is itself read as the table and so needs a table's text.
        dir.write("tolvank.bak", c.args[0] == "t.tbl" ? marked : kTable);
        for (const auto& [name, target] : c.hard_links) {
            fs::create_hard_link(dir.path / target, dir.path / name);
        }
        for (const auto& [name, target] : c.symlinks) {
            // The target is given as a bare name, which a symbolic link resolves from its own
            // directory; the hard link above needs the full path of a file that exists already.
            fs::create_symlink(target, dir.path / name);
        }
        // One snapshot serves both options, so the second run is also known to start from the
        // untouched files.
        const auto before = files_in(dir);
        for (const char* option : {"", "--resume"}) {
            std::vector<std::string> args = c.args;
            // The empty string stands for a plain start and is not passed on; otherwise the option
            // goes before the table, as in "--resume t.tbl".
            if (*option != '\0') {
                args.insert(args.begin(), option);
            }
            const testing::Run run = run_program(dir, args, {". "});
            EXPECT_EQ(run.status, 4) << option;
            EXPECT_EQ(run.err, c.err) << option;
            EXPECT_EQ(files_in(dir), before) << option;
        }
    }
}

// Each tolvank.dat here would keep an unbounded reader busy, block it, or differ from the right
// listing by a single byte at the end. The resume must refuse it quickly and before any backup is
// made.
TEST(BoundedReads, AResumeReadsNoMoreThanTheTablesListing) {
    struct Case {
        const char* what;
        std::string make;  // a shell command that makes tolvank.dat
        std::string err;
    };
    const std::string mismatch = "Listing does not match the table.(tolvank.dat)\n";
    const Case cases[] = {
        {"an endless device", "ln -s /dev/zero tolvank.dat", mismatch},
        {"a FIFO nobody writes to", "mkfifo tolvank.dat", "File can not open.(tolvank.dat)\n"},
        {"a sparse file of 3 GB", "truncate -s 3G tolvank.dat", mismatch},
        {"the listing with a byte more", "printf '" + listing_of("100") + "x' > tolvank.dat", mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        ASSERT_EQ(shell(dir, c.make), 0);
        const auto started = std::chrono::steady_clock::now();
        // The shell ends with the status of its last echo, so 0 here says just that the command
        // line ran; the program's own status is read from the file.
        const int status = shell(dir, "\"$B\" --resume t.tbl </dev/null 2>err; echo $? > status");
        EXPECT_EQ(status, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(dir.read("status"), "4\n");
        EXPECT_EQ(dir.read("err"), c.err);
        EXPECT_FALSE(fs::exists(dir.path / "tolvank.bak")) << "nothing was changed";
    }
}

// The limit of 400000 KiB on address space makes a program that gathers endless input run out of
// memory, while yes goes on writing until its reader is gone.
TEST(BoundedReads, AnEndlessTableEndsTheCheckAndTheLoadWithoutAnAbort) {
#ifdef TOLVANK_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "address limits do not work under AddressSanitizer";
#endif
    ScratchDir dir;
    // An endless table of entries: the check stops where the loader does.
    EXPECT_EQ(shell(dir, "ulimit -v 400000; yes 'a b' | \"$B\" --check /dev/stdin > out; echo $? > status"), 0);
    EXPECT_EQ(dir.read("status"), "4\n");
    // The input has no end, so a count printed at all shows that the check stopped by itself, at
    // 32768 entries.
    EXPECT_NE(dir.read("out").find("/dev/stdin: 32768 entries"), std::string::npos);
    // One endless line: the roll call and the check give up on it within the bound.
    EXPECT_EQ(shell(dir,
                    "ulimit -v 400000; yes 'a b ' | tr -d '\\n' | \"$B\" /dev/stdin </dev/null 2>err; "
                    "echo $? > status"),
              0);
    EXPECT_EQ(dir.read("status"), "4\n");
    EXPECT_EQ(dir.read("err"), "Abnormal TBL file.\n");
    EXPECT_EQ(shell(dir,
                    "ulimit -v 400000; yes 'a b ' | tr -d '\\n' | \"$B\" --check /dev/stdin >/dev/null 2>err;"
                    " echo $? > status"),
              0);
    EXPECT_EQ(dir.read("status"), "4\n");
    EXPECT_EQ(dir.read("err"), "");
}

// A program killed by the signal that goes with this limit would leave a status above 128 in the
// file; 4 shows that it lived on to report the failed write and the totals.
TEST(FileSizeLimit, IsAWriteFailureReportedAsAnyOther) {
    ScratchDir dir;
    dir.write("t.tbl", big_table(2000));
    // 4 blocks of 512 bytes: far less than the listing.
    EXPECT_EQ(shell(dir, "ulimit -f 4; printf 'id1999+. ' | \"$B\" t.tbl >/dev/null 2>err; echo $? > status"), 0);
    EXPECT_EQ(dir.read("status"), "4\n");
    // The mark still counts in the totals, 1 present and 1999 absent, although the listing could
    // not be written; the failure is told again at the end.
    EXPECT_EQ(dir.read("err"), "File can not write.(tolvank.dat)\nMark not yet on the disk.(tolvank.dat)\n" +
                                   testing::totals(1, 1999) + "File can not write.(tolvank.dat)\n");
    EXPECT_EQ(dir.read("tolvank.dat"), "") << "never a piece of a listing";
}

// The program copied into a directory of its own that anyone may enter, since the build
// tree may lie where nobody cannot go.
struct OwnCopy {
    OwnCopy() {
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(testing::program_path(), path);
    }
    // Must stay declared before path, whose initializer reads dir.path; both are ready when the
    // constructor's body copies the program.
    ScratchDir dir;
    fs::path path = dir.path / "tolvank";
};

bool holds_bytes(const fs::path& path) {
    std::error_code error;
    // On failure file_size returns the largest value, which is above 0, so a missing file is told
    // from a filled one by the error code alone. The size has to be asked first, since that call
    // sets the code.
    return fs::file_size(path, error) > 0 && !error;
}

// Mode 0333 lets a user create and open files by name but not list or open the directory for
// reading. A second start must still see that the first one runs, and must not move its listing
// away.
TEST(Lock, HoldsInADirectoryThatCanBeWrittenButNotRead) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user, whom the mode binds";
    }
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    const OwnCopy copy;
    const fs::path& program = copy.path;
    fs::permissions(dir.path, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                  fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
    // The first program waits for keys as long as the write end stays open and empty, which keeps
    // it running while the second one starts.
    const testing::Pipe keys = testing::open_pipe();
    Program first({.dir = dir.path, .args = {"t.tbl"}, .in = keys.read, .as_nobody = true, .program = program});
    close(keys.read);
    // Without this wait the second program could start before the first has its listing, and the
    // wrong one of the two might be refused.
    EXPECT_TRUE(testing::eventually([&] { return holds_bytes(dir.path / "tolvank.dat"); }));
    Program second({.dir = dir.path, .args = {"t.tbl"}, .as_nobody = true, .program = program});
    EXPECT_EQ(testing::exit_code(second.wait()), 4) << "a second start while the first runs";
    EXPECT_EQ(write(keys.write, "3a01+. ", 7), 7);
    close(keys.write);
    EXPECT_EQ(testing::exit_code(first.wait()), 1);
    fs::permissions(dir.path, fs::perms::owner_all);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("100")) << "the first one's listing was not moved away";
}

// The program runs as nobody in a directory anyone may write to, where another user has put a
// link, a file or a FIFO under one of the names it uses. It must stop with status 4, naming the
// planted file.
TEST(SharedDirectory, AnotherUsersPlantedFilesAreNotUsed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant files as another user and run the program as a third";
    }
    constexpr uid_t kOther = 12345;  // neither the operator (nobody) nor the directory's owner
    struct Case {
        const char* what;
        std::string plant;  // a shell command run as root in the directory
        const char* name;   // the file planted
    };
    const Case cases[] = {
        {"a link to the other's secret", "ln -s secret tolvank.dat", "tolvank.dat"},
        {"an empty world-writable listing", ": > tolvank.dat; chmod 666 tolvank.dat", "tolvank.dat"},
        {"a link as the backup", "ln -s secret tolvank.bak", "tolvank.bak"},
        {"a FIFO as the listing", "mkfifo -m 666 tolvank.dat", "tolvank.dat"},
        {"a link as the journal", "ln -s secret tolvank.log", "tolvank.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        dir.write("secret", "the other's own bytes\n");
        const OwnCopy copy;
        const fs::path& program = copy.path;
        // With -h the link itself changes owner, not just the file it leads to; the secret is
        // named as well, so both belong to the other user.
        ASSERT_EQ(shell(dir, c.plant + "; chown -h " + std::to_string(kOther) + " " + c.name + " secret"), 0);
        // The mode becomes 1777, as /tmp commonly has: anyone may create files, but the sticky bit
        // keeps users from renaming or removing those of others.
        fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
        const auto before = files_in(dir);
        const testing::Pipe err = testing::open_pipe();
        Program run({.dir = dir.path, .args = {"t.tbl"}, .err = err.write, .as_nobody = true, .program = program});
        // The end of the pipe is reached when no write end is open, so the test's own must be
        // closed or read_to_end would wait forever. Reading comes before the wait, so a full pipe
        // cannot hold the program up.
        close(err.write);
        const std::string shown = testing::read_to_end(err.read);
        close(err.read);
        EXPECT_EQ(testing::exit_code(run.wait()), 4);
        EXPECT_EQ(shown, "File can not open.("s + c.name + ")\n");
        EXPECT_EQ(files_in(dir), before);
    }
}

}  // namespace
}  // namespace tolvank
