// What a start says on a terminal of the roll call it set aside and of the one that goes
// on, read on a real pseudo-terminal; with the hints off, or to files and pipes, nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::Program;
using testing::ScratchDir;

constexpr const char* kTable = "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n";

// A time as the journal writes it.
const std::string kTime = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}";

// A directory with the table, and a roll call taken on it through pipes that marked
// `keys`' people present.
class StartHints : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("class.tbl", kTable);
    }

    void roll_call(const std::string& keys) {
        const testing::Run run = testing::run_program(dir, {"class.tbl"}, {.keys = keys + ". "});
        ASSERT_EQ(run.status, 1) << run.err;
    }

    // What the terminal shows of `args` run on it, keys and all, until the first prompt, then
    // the quit; or, for a command that takes no keys, until it ends.
    std::string on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                            bool takes_keys = true) {
        testing::Pty pty;
        Program run({.dir = dir.path,
                     .args = args,
                     .in = pty.terminal,
                     .out = pty.terminal,
                     .err = pty.terminal,
                     .group = testing::Group::own,
                     .env = env});
        if (takes_keys) {
            EXPECT_TRUE(pty.shows("Input->"));
            EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)\r\n"));
        }
        EXPECT_GE(testing::exit_code(run.wait()), 0);
        pty.close_terminal();
        EXPECT_TRUE(pty.read_to_end());
        return pty.shown;
    }

    ScratchDir dir;
};

TEST_F(StartHints, ANewRollCallNamesTheOneItSetAsideAndTheCommandThatBringsItBack) {
    roll_call("3A01+3B01+");
    const std::string told =
        "Roll call 1, 2 present, set aside; once this one ends, tolvank --restore 1 class.tbl brings it back.\r\n";
    const std::string shown = on_terminal({"class.tbl"});
    EXPECT_NE(shown.find(told), std::string::npos) << shown;
    // The command it names does what it says: roll call 1's marks are back.
    const testing::Run restore = testing::run_program(dir, {"--restore", "1", "class.tbl"}, {});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("101", kTable));
}

TEST_F(StartHints, NothingToSayOrNoOneToHearIt) {
    const std::string set_aside = "set aside";
    // No marks in the listing: nothing set aside that matters.
    roll_call("");
    EXPECT_EQ(on_terminal({"class.tbl"}).find(set_aside), std::string::npos);
    roll_call("3A02+");
    EXPECT_EQ(on_terminal({"--resume", "class.tbl"}, {"TOLVANK_HINTS=0"}).find("Going on"), std::string::npos);
    EXPECT_EQ(on_terminal({"class.tbl"}, {"TOLVANK_HINTS=0"}).find(set_aside), std::string::npos);
    // The restore of roll call 3, which marked 3A02, done: its totals its last lines.
    const std::string restored = on_terminal({"--restore", "3", "class.tbl"}, {"TOLVANK_HINTS=0"}, false);
    EXPECT_TRUE(restored.ends_with("\r\nPresent: 1[persons]\r\nAbsent : 2[persons]\r\n")) << restored;
    // To a pipe, the bytes of a start as they always were.
    roll_call("3A02+");
    const testing::Run piped = testing::run_program(dir, {"class.tbl"}, {.keys = ". "});
    EXPECT_EQ(piped.err, testing::totals(0, 3));
}

TEST_F(StartHints, AListingTheJournalDoesNotKnowIsNamedByItsBackup) {
    dir.write("tolvank.dat", testing::listing_of("110", kTable));
    const std::string shown = on_terminal({"class.tbl"});
    EXPECT_NE(shown.find("The listing before, 2 present, set aside as tolvank.bak; once this one ends, mv "
                         "tolvank.bak tolvank.dat, then --resume, brings it back.\r\n"),
              std::string::npos)
        << shown;
    // What it says brings the listing back.
    std::filesystem::rename(dir.path / "tolvank.bak", dir.path / "tolvank.dat");
    const testing::Run resumed = testing::run_program(dir, {"--resume", "class.tbl"}, {.keys = ". "});
    EXPECT_EQ(resumed.status, 1) << resumed.err;
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("110", kTable));
}

TEST_F(StartHints, AResumeAndARestoreNameTheRollCallThatGoesOn) {
    roll_call("3A01+");
    roll_call("3A02+3B01+");
    const std::string resumed = on_terminal({"--resume", "class.tbl"});
    EXPECT_TRUE(
        std::regex_search(resumed, std::regex("Going on with roll call 2, started " + kTime + ", 2 present\\.\r\n")))
        << resumed;
    const std::string restored = on_terminal({"--restore", "1", "class.tbl"}, {}, false);
    EXPECT_TRUE(std::regex_search(restored, std::regex("\r\nAbsent : 2\\[persons\\]\r\nRoll call 1, started " + kTime +
                                                       ", is back as roll call 3, 1 present: tolvank --resume "
                                                       "class.tbl goes on with it\\.\r\n$")))
        << restored;
    // And it does: the resume goes on with roll call 3.
    const std::string after = on_terminal({"--resume", "class.tbl"});
    EXPECT_TRUE(std::regex_search(after, std::regex("Going on with roll call 3, started " + kTime + ", 1 present")))
        << after;
    const testing::Run piped = testing::run_program(dir, {"--restore", "2", "class.tbl"}, {});
    EXPECT_EQ(piped.err, "\nPresent: 2[persons]\nAbsent : 1[persons]\n");
}

}  // namespace
}  // namespace tolvank
