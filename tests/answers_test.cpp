// The commands that answer on standard output and only read the directory's files: an
// answer that cannot be written, --status on whatever the directory holds, and the
// planted files of a shared directory; the built program in scratch directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

namespace fs = std::filesystem;
using testing::check_run;
using testing::files_in;
using testing::kThreeEntries;
using testing::ProgramCase;
using testing::run_program;
using testing::ScratchDir;

constexpr const char* kLostAnswer = "File can not write.(standard output)\n";
constexpr const char* kNoRollCallHere = "No roll call here.(tolvank.dat)\n";
constexpr const char* kNotAListing = "File is no listing of a roll call.(tolvank.dat)\n";

std::string listing_of_three(const char marks[3]) {
    return std::string("No.\tID\tName\r\n0\t3A01\tAnna\t") + marks[0] + "\r\n1\t3A02\tBjorn\t" + marks[1] +
           "\r\n2\t3B01\tCecilia\t" + marks[2] + "\r\n";
}

struct Outcome {
    int status = -1;  // -1 when a signal ended the program
    std::string err;
};

// The program in `dir` with its standard output on the test's descriptor `out`.
Outcome run_into(const ScratchDir& dir, const std::vector<std::string>& args, int out, bool ignore_sigpipe) {
    const testing::Pipe err = testing::open_pipe();
    testing::Program program({.dir = dir.path,
                              .args = args,
                              .out = out,
                              .err = err.write,
                              .ignored = ignore_sigpipe ? std::vector<int>{SIGPIPE} : std::vector<int>{}});
    close(err.write);
    Outcome outcome;
    outcome.err = testing::read_to_end(err.read);
    close(err.read);
    outcome.status = testing::exit_code(program.wait());
    return outcome;
}

// A directory after a roll call on t.tbl that marked 3A02 present, with an abnormal table
// and a spreadsheet's export beside it: every command has its answer.
void set_up_answers(ScratchDir& dir) {
    dir.write("t.tbl", kThreeEntries);
    dir.write("bad.tbl", "lonely\n");
    dir.write("e.csv", "ID,Name\r\n1,Anna\r\n2,Bjorn\r\n");
    const testing::Run first = run_program(dir, {"t.tbl"}, {"3a02+. "});
    ASSERT_EQ(first.status, 1) << first.err;
}

TEST(LostAnswer, EveryCommandThatAnswersSaysSoAndEndsWith4ChangingNoFile) {
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},    {"--version"},         {"--check", "t.tbl"},  {"--check", "bad.tbl"}, {"--status"},
        {"--history"}, {"--report", "t.tbl"}, {"--absent", "t.tbl"}, {"--import", "e.csv"},
    };
    enum class Output { full_disk, closed_pipe };
    for (const std::vector<std::string>& args : commands) {
        for (const Output output : {Output::full_disk, Output::closed_pipe}) {
            SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : "") +
                         (output == Output::full_disk ? " into /dev/full" : " into a closed pipe, SIGPIPE ignored"));
            ScratchDir dir;
            set_up_answers(dir);
            const auto before = files_in(dir);
            int out = -1;
            if (output == Output::full_disk) {
                out = open("/dev/full", O_WRONLY | O_CLOEXEC);
            } else {
                const testing::Pipe pipe = testing::open_pipe();
                close(pipe.read);
                out = pipe.write;
            }
            ASSERT_GE(out, 0);
            const Outcome outcome = run_into(dir, args, out, output == Output::closed_pipe);
            close(out);
            EXPECT_EQ(outcome.status, 4);
            EXPECT_EQ(outcome.err, kLostAnswer);
            EXPECT_EQ(files_in(dir), before);
        }
    }
}

TEST(LostAnswer, AClosedPipeEndsTheCommandAsAPipelineExpects) {
    // SIGPIPE at its default ends a command whose reader has gone, as it ends cat: never
    // with a status that says the answer was given.
    ScratchDir dir;
    set_up_answers(dir);
    const testing::Pipe pipe = testing::open_pipe();
    close(pipe.read);
    const Outcome outcome = run_into(dir, {"--absent", "t.tbl"}, pipe.write, false);
    close(pipe.write);
    EXPECT_EQ(outcome.status, -1) << "ended by SIGPIPE";
    EXPECT_EQ(outcome.err, "");
}

// `tolvank --status` beside `listing`, which stays as it is.
ProgramCase status_beside(const char* what, const std::string& listing, int status, std::string out, std::string err) {
    return {.what = what,
            .files = {{"tolvank.dat", listing}},
            .args = {"--status"},
            .status = status,
            .out = std::move(out),
            .err = std::move(err)};
}

TEST(Status, SaysWhetherARollCallIsHereAndWhatItsListingIs) {
    const std::string listing = listing_of_three("011");
    const ProgramCase cases[] = {
        status_beside("a listing", listing, 0, "\nPresent: 2[persons]\nAbsent : 1[persons]\nDesks  : 0\n", ""),
        {.what = "no listing", .files = {}, .args = {"--status"}, .status = 3, .err = kNoRollCallHere},
        status_beside("an empty listing, a start that went no further", "", 3, "", kNoRollCallHere),
        {.what = "a link to a listing not made yet",
         .files = {},
         .symlinks = {{"tolvank.dat", "later.dat"}},
         .args = {"--status"},
         .status = 3,
         .err = kNoRollCallHere},
        status_beside("a listing cut short", listing.substr(0, listing.size() - 1), 4, "", kNotAListing),
        status_beside("a listing with a line more", listing + "3\t3B02\tDavid\t1\r\nx", 4, "", kNotAListing),
        status_beside("a listing's header alone", "No.\tID\tName\r\n", 4, "", kNotAListing),
        status_beside("a text of another kind", "hello\n", 4, "", kNotAListing),
        {.what = "a directory",
         .files = {},
         .directories = {"tolvank.dat"},
         .args = {"--status"},
         .status = 4,
         .err = kNotAListing},
        {.what = "a device",
         .files = {},
         .symlinks = {{"tolvank.dat", "/dev/null"}},
         .args = {"--status"},
         .status = 4,
         .err = kNotAListing},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Status, CountsTheLargestListingsWithoutHoldingThem) {
    // 160 lines of a megabyte each: a --status that held the listing would show it in its
    // peak memory.
    constexpr std::size_t kLines = 160;
    const std::string name(std::size_t{1} << 20, 'n');
    // Written a line at a time, so that the test's own memory, which the program starts
    // from, stays small.
    ScratchDir dir;
    {
        std::ofstream listing(dir.path / "tolvank.dat", std::ios::binary);
        listing << "No.\tID\tName\r\n";
        for (std::size_t entry = 0; entry < kLines; ++entry) {
            listing << entry << "\tid" << entry << '\t' << name << (entry < 3 ? "\t1" : "\t0") << "\r\n";
        }
        ASSERT_TRUE(listing.good());
    }
    const testing::Pipe out = testing::open_pipe();
    testing::Program status({.dir = dir.path, .args = {"--status"}, .out = out.write});
    close(out.write);
    EXPECT_EQ(testing::read_to_end(out.read), "\nPresent: 3[persons]\nAbsent : 157[persons]\nDesks  : 0\n");
    close(out.read);
    EXPECT_EQ(testing::exit_code(status.wait()), 0);
    EXPECT_LT(status.peak_kib(), 48 * 1024);
}

// A shared directory (1777, root's) holding a table anyone may read, with a file of
// another user planted in it; the program runs as nobody from a copy beside the table.
TEST(SharedDirectory, TheReadingCommandsUseNoPlantedFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant files as another user and run the program as a third";
    }
    constexpr uid_t kOther = 12345;  // neither the operator (nobody) nor the directory's owner
    struct Case {
        const char* plant;  // a shell command run as root in the directory
        const char* name;   // the file planted
        std::vector<std::vector<std::string>> commands;
    };
    const std::vector<std::vector<std::string>> listing_readers = {
        {"--status"}, {"--absent", "t.tbl"}, {"--report", "t.tbl"}};
    const Case cases[] = {
        {"ln -s secret tolvank.dat", "tolvank.dat", listing_readers},
        {"cp listing tolvank.dat; chmod 666 tolvank.dat", "tolvank.dat", listing_readers},
        {"ln -s secret tolvank.log", "tolvank.log", {{"--status"}, {"--history"}, {"--report", "t.tbl"}}},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args : c.commands) {
            SCOPED_TRACE(std::string(c.plant) + ", then " + args[0]);
            ScratchDir dir;
            dir.write("t.tbl", kThreeEntries);
            dir.write("listing", listing_of_three("010"));
            dir.write("secret", listing_of_three("010"));
            fs::copy_file(testing::program_path(), dir.path / "tolvank");
            const std::string plant =
                std::string(c.plant) + "; chown -h " + std::to_string(kOther) + " " + c.name + " secret";
            testing::Program shell({.dir = dir.path, .args = {"-c", plant}, .program = "/bin/sh"});
            ASSERT_EQ(testing::exit_code(shell.wait()), 0);
            fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
            const auto before = files_in(dir);
            const testing::Pipe err = testing::open_pipe();
            testing::Program run(
                {.dir = dir.path, .args = args, .err = err.write, .as_nobody = true, .program = dir.path / "tolvank"});
            close(err.write);
            const std::string shown = testing::read_to_end(err.read);
            close(err.read);
            EXPECT_EQ(testing::exit_code(run.wait()), 4);
            EXPECT_EQ(shown, std::string("File can not open.(") + c.name + ")\n");
            EXPECT_EQ(files_in(dir), before);
            fs::permissions(dir.path, fs::perms::owner_all);
        }
    }
}

}  // namespace
}  // namespace tolvank
