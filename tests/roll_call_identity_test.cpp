// Which roll call a desk's lines and a restore belong to: the table is known by the bytes
// the loader read, from a file or a pipe alike, so that a restore on another table is
// refused whichever way either came.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desk_support.hpp"
#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::ScratchDir;

// The program run by bash, with `arguments` as bash words (a process substitution, say).
testing::Run run_in_bash(const ScratchDir& dir, const std::string& arguments, const std::string& keys) {
    const std::string command = "exec '" + testing::program_path().string() + "' " + arguments;
    return testing::run_program(dir, {"-c", command}, {.keys = keys, .program = "/bin/bash"});
}

TEST(RollCallIdentity, ATableFromAPipeIsKnownByItsBytes) {
    const ScratchDir dir;
    const std::string other = "3A01 Anna\n3A02 Bo\n3B01 Cecilia\n";  // as many entries, other bytes
    dir.write("t.tbl", testing::kThreeEntries);
    dir.write("other.tbl", other);
    ASSERT_EQ(run_in_bash(dir, "<(cat t.tbl)", "b+. ").status, 1);
    EXPECT_NE(dir.read("tolvank.log").find(testing::table_fingerprint(testing::kThreeEntries)), std::string::npos)
        << "the start line names the bytes read from the pipe";

    const auto files_before = testing::files_in(dir);
    const testing::Run refused = run_in_bash(dir, "--restore 1 <(cat other.tbl)", "");
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.err,
              "Listing does not match the table.(tolvank.dat)\nThe table has changed since roll call 1 started.\n");
    EXPECT_EQ(testing::files_in(dir), files_before);

    const testing::Run restored = run_in_bash(dir, "--restore 1 <(cat t.tbl)", "");
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("001"));
}

// A desk that joins with another copy of the table (CR LF line ends, as a copy saved on
// Windows has) works on the roll call that runs, not on an earlier one taken on that copy.
TEST(RollCallIdentity, ADeskJoinsTheRollCallThatRunsWhateverItsCopyOfTheTable) {
    const ScratchDir dir;
    const std::string crlf = "3A01 Anna\r\n3A02 Bjorn\r\n3B01 Cecilia\r\n";
    dir.write("t.tbl", testing::kThreeEntries);
    dir.write("crlf.tbl", crlf);
    ASSERT_EQ(testing::run_program(dir, {"crlf.tbl"}, {"b+. "}).status, 1);  // yesterday's: Cecilia
    testing::Desk first(dir, {"t.tbl"});
    testing::Pty& pty = first.pty;
    ASSERT_TRUE(pty.shows("Input->"));
    const testing::Run joined = testing::run_program(dir, {"--join", "crlf.tbl"}, {"3a01+. "});
    EXPECT_EQ(joined.status, 1);
    EXPECT_EQ(joined.err, testing::totals(1, 2));
    ASSERT_TRUE(pty.answers(". ", "Absent : 2[persons]"));
    EXPECT_EQ(testing::exit_code(first.program->wait()), 1);

    const testing::Run history = testing::run_program(dir, {"--history"}, {});
    ASSERT_EQ(history.status, 0);
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2) << history.out;
    EXPECT_NE(history.out.find("2: "), std::string::npos);
    EXPECT_NE(history.out.find("1 mark made, present 1, absent 2"), std::string::npos) << history.out;
    // Yesterday's roll call is as it was: only Cecilia.
    ASSERT_EQ(testing::run_program(dir, {"--restore", "1", "crlf.tbl"}, {}).status, 0);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("001", crlf));
    ASSERT_EQ(testing::run_program(dir, {"--restore", "2", "t.tbl"}, {}).status, 0);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("100"));
}

// A resume goes on with the roll call the journal records: a listing that lags behind it
// (its last mark lost, as a power cut loses what was not flushed) is brought up to it; a
// listing edited by hand starts a roll call of its own; one whose roll call was taken on
// other bytes of the table is refused, saying so.
TEST(RollCallIdentity, AResumeBringsALaggingListingUpToTheJournal) {
    struct Case {
        const char* what;
        const char* started_on;
        const char* listing_before;  // tolvank.dat as the resume finds it
        const char* resumed_on;
        int status;
        std::string err;
        const char* listing_after;
        long roll_calls;
    };
    const Case cases[] = {
        {"the last mark lost", "t.tbl", "010", "t.tbl", 1, testing::totals(2, 1), "011", 1},
        {"every mark lost", "t.tbl", "000", "t.tbl", 1, testing::totals(2, 1), "011", 1},
        {"in step", "t.tbl", "011", "t.tbl", 1, testing::totals(2, 1), "011", 1},
        {"edited by hand", "t.tbl", "110", "t.tbl", 1, testing::totals(2, 1), "110", 2},
        {"taken on a CR LF copy", "crlf.tbl", "011", "t.tbl", 4,
         "Listing does not match the table.(tolvank.dat)\nThe table has changed since roll call 1 started.\n", "011",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        dir.write("t.tbl", testing::kThreeEntries);
        dir.write("crlf.tbl", "3A01 Anna\r\n3A02 Bjorn\r\n3B01 Cecilia\r\n");
        ASSERT_EQ(testing::run_program(dir, {c.started_on}, {"3a02+b+. "}).status, 1);
        dir.write("tolvank.dat", testing::listing_of(c.listing_before));
        const testing::Run resumed = testing::run_program(dir, {"--resume", c.resumed_on}, {". "});
        EXPECT_EQ(resumed.status, c.status);
        EXPECT_EQ(resumed.err, c.err);
        EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of(c.listing_after));
        const testing::Run history = testing::run_program(dir, {"--history"}, {});
        EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), c.roll_calls) << history.out;
    }
}

// The listing moved away, removed or replaced while a desk runs (the backup moved back by
// mistake): the desk puts it back from the journal at its next key, says so once, and goes
// on writing the listing that is there.
TEST(RollCallIdentity, AListingReplacedWhileADeskRunsIsPutBackFromTheJournal) {
    namespace fs = std::filesystem;
    const std::string put_back = "The listing was replaced or removed: written again from the journal.(tolvank.dat)";
    for (const char* how : {"the backup moved back", "removed"}) {
        SCOPED_TRACE(how);
        const ScratchDir dir;
        dir.write("t.tbl", testing::kThreeEntries);
        ASSERT_EQ(testing::run_program(dir, {"t.tbl"}, {"3a01+. "}).status, 1);  // the backup-to-be: Anna
        testing::Desk desk(dir, {"t.tbl"});
        testing::Pty& pty = desk.pty;
        ASSERT_TRUE(pty.shows("Input->"));
        ASSERT_TRUE(pty.answers("3a02+", "\tPRESENTt: [3A02]-[Bjorn]"));
        if (std::string(how) == "removed") {
            fs::remove(dir.path / "tolvank.dat");
        } else {
            fs::rename(dir.path / "tolvank.bak", dir.path / "tolvank.dat");
        }
        ASSERT_TRUE(pty.answers("b", put_back));
        ASSERT_TRUE(pty.answers("+", "\tPRESENTt: [3B01]-[Cecilia]"));
        ASSERT_TRUE(pty.answers("3a0", "MATCH(3a0): [3A02]-[Bjorn] 1"));
        ASSERT_TRUE(pty.answers("\r. ", "Present: 2[persons]"));
        EXPECT_EQ(testing::exit_code(desk.program->wait()), 1);
        EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("011"));
        EXPECT_EQ(pty.shown.find(put_back), pty.shown.rfind(put_back)) << "said once";
        const testing::Run status = testing::run_program(dir, {"--status"}, {});
        EXPECT_EQ(status.out, testing::totals(2, 1) + "Desks  : 0\n");
    }
}

// A desk that joins writes into the listing the marks the journal holds and the listing
// lacks, as a desk killed between its journal line and its listing byte leaves it.
TEST(RollCallIdentity, ADeskThatJoinsBringsTheListingUpToTheJournal) {
    const ScratchDir dir;
    dir.write("t.tbl", testing::kThreeEntries);
    testing::Desk first(dir, {"t.tbl"});
    testing::Pty& pty = first.pty;
    ASSERT_TRUE(pty.shows("Input->"));
    ASSERT_TRUE(pty.answers("3a02+", "\tPRESENTt: [3A02]-[Bjorn]"));
    // The listing's byte lost, as if the desk had been killed before it wrote it.
    std::string listing = dir.read("tolvank.dat");
    const std::string line = "\t3A02\tBjorn\t";
    listing[listing.find(line) + line.size()] = '0';
    dir.write("tolvank.dat", listing);
    ASSERT_EQ(dir.read("tolvank.dat"), testing::listing_of("000"));
    const testing::Run joined = testing::run_program(dir, {"--join", "t.tbl"}, {"3a0\r. "});
    EXPECT_EQ(joined.status, 1);
    EXPECT_NE(joined.out.find("MATCH(3a0): [3A02]-[Bjorn] 1"), std::string::npos) << joined.out;
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("010"));
    ASSERT_TRUE(pty.answers(". ", "Present: 1[persons]"));
    EXPECT_EQ(testing::exit_code(first.program->wait()), 1);
}

}  // namespace
}  // namespace tolvank
