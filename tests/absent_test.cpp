// tolvank --absent: the entries the directory's listing does not mark present, as a
// table; the built program in a scratch directory, its outputs, status and files, and
// the list it prints taken for a second roll call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::check_run;
using testing::kThreeEntries;
using testing::listing_of;
using testing::ProgramCase;
using testing::run_program;
using testing::ScratchDir;

// `tolvank --absent t.tbl` beside the listing `listing`, which stays as it is.
ProgramCase absent_beside(const char* what, const std::string& listing, int status, std::string out, std::string err) {
    return {.what = what,
            .files = {{"t.tbl", kThreeEntries}, {"tolvank.dat", listing}},
            .args = {"--absent", "t.tbl"},
            .status = status,
            .out = std::move(out),
            .err = std::move(err)};
}

// The one message, with status 4, for each listing that does not fit: another table's, one byte
// too long, one byte short, or empty.
constexpr const char* kMismatch = "Listing does not match the table.(tolvank.dat)\n";

// The entries go to standard output and the count to standard error, so the output alone can serve
// as a table. Status 0 holds even when no one is absent; 3 stands for a file that cannot be
// opened, 4 for one whose content does not fit.
TEST(Absent, PrintsTheEntriesNotMarkedPresentAndChangesNoFile) {
    // One digit for each entry in table order: 010 marks only 3A02 Bjorn, which leaves 3A01 and
    // 3B01 to be printed.
    const std::string listing = listing_of("010");
    const ProgramCase cases[] = {
        absent_beside("one present", listing, 0, "3A01\tAnna\n3B01\tCecilia\n", "Absent : 2[persons]\n"),
        absent_beside("everyone present", listing_of("111"), 0, "", "Absent : 0[persons]\n"),
        absent_beside("no one present", listing_of("000"), 0, "3A01\tAnna\n3A02\tBjorn\n3B01\tCecilia\n",
                      "Absent : 3[persons]\n"),
        absent_beside("a listing of another table", "No.\tID\tName\r\n0\t3A01\tAnna\t1\r\n", 4, "", kMismatch),
        absent_beside("a listing one byte longer", listing + "\n", 4, "", kMismatch),
        absent_beside("a listing cut short", listing.substr(0, listing.size() - 1), 4, "", kMismatch),
        absent_beside("an empty listing", "", 4, "", kMismatch),
        {.what = "a table with CR LF line ends, whose listing is just as long",
         .files = {{"t.tbl", "3A01 Anna\r\n3A02 Bjorn\r\n3B01 Cecilia\r\n"}, {"tolvank.dat", listing}},
         .args = {"--absent", "t.tbl"},
         .status = 0,
         .out = "3A01\tAnna\n3B01\tCecilia\n",
         .err = "Absent : 2[persons]\n"},
        {.what = "no listing",
         .files = {{"t.tbl", kThreeEntries}},
         .args = {"--absent", "t.tbl"},
         .status = 3,
         .err = "File can not open.(tolvank.dat)\n"},
        {.what = "the default table",
         .files = {{"tolvank.tbl", kThreeEntries}, {"tolvank.dat", listing}},
         .args = {"--absent"},
         .status = 0,
         .out = "3A01\tAnna\n3B01\tCecilia\n",
         .err = "Absent : 2[persons]\n"},
        {.what = "a missing table",
         .files = {{"tolvank.dat", listing}},
         .args = {"--absent", "t.tbl"},
         .status = 3,
         .err = "File can not open.(t.tbl)\n"},
        {.what = "an abnormal table",
         .files = {{"t.tbl", "3A01\n"}, {"tolvank.dat", listing}},
         .args = {"--absent", "t.tbl"},
         .status = 4,
         .err = "Abnormal TBL file.\n"},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Absent, ItsListIsTheLatecomersTable) {
    ScratchDir dir;
    dir.write("class.tbl", "01 Anna\n02 Bjorn\n03 Cecilia\n04 David\n");
    // The keys mark 01 and 03, then end the roll call, so 02 and 04 are left for --absent.
    const testing::Run first = run_program(dir, {"class.tbl"}, {"01+03+. "});
    ASSERT_EQ(first.status, 1) << first.err;
    const testing::Run absent = run_program(dir, {"--absent", "class.tbl"}, {});
    ASSERT_EQ(absent.status, 0) << absent.err;
    // The fields come out parted by a tab though class.tbl has spaces; the second roll call must
    // load that form.
    EXPECT_EQ(absent.out, "02\tBjorn\n04\tDavid\n");
    dir.write("late.tbl", absent.out);
    // 4 without its leading zero is enough to mark 04, so one entry is present and one absent.
    const testing::Run second = run_program(dir, {"late.tbl"}, {"4+. "});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, testing::totals(1, 1));
    // Rows are numbered afresh from 0 in the new table: Bjorn, row 1 of the first listing, is row
    // 0 here.
    EXPECT_EQ(dir.read("tolvank.dat"), "No.\tID\tName\r\n0\t02\tBjorn\t0\r\n1\t04\tDavid\t1\r\n");
    // The second roll call replaced the listing, and the first one, with its marks 1, 0, 1, 0,
    // must survive as the backup.
    EXPECT_EQ(dir.read("tolvank.bak"),
              "No.\tID\tName\r\n0\t01\tAnna\t1\r\n1\t02\tBjorn\t0\r\n2\t03\tCecilia\t1\r\n3\t04\tDavid\t0\r\n");
}

TEST(Absent, ReadsTheListingOfARollCallThatRunsWithoutHoldingItUp) {
    ScratchDir dir;
    dir.write("t.tbl", kThreeEntries);
    const testing::Pipe keys = testing::open_pipe();
    testing::Program running({.dir = dir.path, .args = {"t.tbl"}, .in = keys.read});
    // With the test's copy of the read end closed, a write after the program has ended fails
    // instead of sitting unread in the pipe.
    close(keys.read);
    // Lower case marks 3A02 too. No end key follows, so the roll call stays open, waiting for
    // more.
    const std::string marked = "3a02+";
    ASSERT_EQ(write(keys.write, marked.data(), marked.size()), static_cast<ssize_t>(marked.size()));
    // The mark reaches the file some time after the write; without this wait --absent could read
    // the listing before it.
    ASSERT_TRUE(testing::eventually([&] { return dir.read("tolvank.dat") == listing_of("010"); }));
    const testing::Run absent = run_program(dir, {"--absent", "t.tbl"}, {});
    EXPECT_EQ(absent.status, 0);
    EXPECT_EQ(absent.out, "3A01\tAnna\n3B01\tCecilia\n");
    // Sent only after --absent has finished, so the two programs surely overlapped.
    const std::string quit = ". ";
    ASSERT_EQ(write(keys.write, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
    close(keys.write);
    EXPECT_EQ(testing::exit_code(running.wait()), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("010"));
}

}  // namespace
}  // namespace tolvank
