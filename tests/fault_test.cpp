// Files that fail the program: a table it cannot open or use, a listing it cannot open or
// write. Each case runs the built program in a scratch directory and checks every file.
#include <gtest/gtest.h>

#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::check_run;
using testing::ProgramCase;
using testing::repeated;
using testing::totals;

// The same text as the dialogue's prompt in the shared test support, so a change of its wording
// there reaches the expected output here too.
constexpr const char* kPrompt = testing::kDialoguePrompt;
// Expected with status 4 in two places: for a table with a line that has an ID and no name ("B2"),
// and for a table too large for memory, where it follows the allocation message.
constexpr const char* kAbnormal = "Abnormal TBL file.\n";

// The table is read before any file changes, so a refused table leaves none behind.
TEST(Faults, ATableThatCannotBeUsedStopsTheProgram) {
    // 300 letters and ".tbl" make a name of 304 bytes, past the 255 that common Linux file systems
    // allow, so opening fails for a reason other than a missing file. The message must still hold
    // the whole name, uncut.
    const std::string long_name = repeated("d", 300) + ".tbl";
    // The status tells the two kinds of failure apart: 3 when the table cannot be opened, which
    // covers a directory in its place, and 4 when it opens but its lines are no table.
    const ProgramCase cases[] = {
        {.what = "a missing table",
         .files = {},
         .args = {"nope.tbl"},
         .keys = ". ",
         .status = 3,
         .err = "File can not open.(nope.tbl)\n",
         .files_after = {}},
        {.what = "the default table missing",
         .files = {},
         .args = {},
         .keys = ". ",
         .status = 3,
         .err = "File can not open.(tolvank.tbl)\n",
         .files_after = {}},
        {.what = "a long table name",
         .files = {},
         .args = {long_name},
         .keys = ". ",
         .status = 3,
         .err = "File can not open.(" + long_name + ")\n",
         .files_after = {}},
        {.what = "the table path a directory",
         .files = {},
         .directories = {"t.tbl"},
         .keys = ". ",
         .status = 3,
         .err = "File can not open.(t.tbl)\n",
         .files_after = {{{"t.tbl", "<directory>"}}}},
        {.what = "an abnormal table",
         .files = {{"t.tbl", "A1 Ann\nB2\n"}},
         .keys = ". ",
         .status = 4,
         .err = kAbnormal,
         .files_after = {{{"t.tbl", "A1 Ann\nB2\n"}}}},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Faults, AListingThatCannotBeWritten) {
    // /dev/full opens like a file but refuses what is written to it, so the failure comes at the
    // write, after the dialogue has begun. The mark still reaches the journal, 0 to 1 for 3B01,
    // and the write error shows twice: at the mark and again at the end. A directory in the
    // listing's place fails earlier, at opening, with no output expected.
    const ProgramCase cases[] = {
        {.what = "the listing on a full disk",
         .symlinks = {{"tolvank.dat", "/dev/full"}},
         .keys = "b+. ",
         .status = 4,
         .out = "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + kPrompt +
                "\tPRESENTt: [3B01]-[Cecilia]\nInput->\nQuit? (Y=SPC)\n",
         .err = "File can not write.(tolvank.dat)\nMark not yet on the disk.(tolvank.dat)\n" + totals(1, 2) +
                "File can not write.(tolvank.dat)\n",
         .journal = testing::journal_of(
             {testing::start_line({}), testing::mark_line(1, 2, "3B01", 0, 1), testing::end_line(1, 1, 2)})},
        {.what = "the listing path a directory",
         .directories = {"tolvank.dat"},
         .keys = ". ",
         .status = 4,
         .err = "File can not open.(tolvank.dat)\n"},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Faults, ATableTooLargeForMemory) {
#ifdef TOLVANK_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "address limits do not work under AddressSanitizer";
#endif
    testing::ScratchDir dir;
    // The line holds 16777216 letters and four more bytes, while the run below may use 16 MiB of
    // address space in all, so the table cannot fit whatever the program itself needs.
    dir.write("t.tbl", "A1 " + repeated("n", std::size_t{16} << 20) + "\n");
    const testing::Run run = testing::run_program(dir, {"t.tbl"}, {". ", std::size_t{16} << 20});
    EXPECT_EQ(run.status, 4);
    // No prompt came out, so the run ended before the dialogue, and the listing has no content.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Can not allocate memory.\n"s + kAbnormal);
    EXPECT_EQ(dir.read("tolvank.dat"), "");
}

}  // namespace
}  // namespace tolvank
