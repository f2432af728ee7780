// What the program reads of its files for each mark, counted by the fault injector: a run
// of 40 marks less a run of 20 on the same table, at 1,000 entries and at 32,767. A mark
// that reads the listing again, or the journal from its start, reads tens of kilobytes
// more at the larger table; one that costs the same at any size reads the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "program_support.hpp"

namespace tolvank {
namespace {

std::string table_of(int entries) {
    std::string table;
    for (int entry = 0; entry < entries; ++entry) {
        table += "I" + std::to_string(100000 + entry) + " Name\r\n";
    }
    return table;
}

// The keys of `marks` marks of entries 100, 101 and on (numbers of three digits at any size,
// so that every journal line is as long), each typed as the six digits of its ID, which
// no other ID holds, and marked present; then the quit.
std::string keys_of(int marks) {
    std::string keys;
    for (int mark = 0; mark < marks; ++mark) {
        keys += std::to_string(100100 + mark) + "+";
    }
    return keys + ". ";
}

// The bytes a run of `marks` marks on a table of `entries` reads of its files; the table
// among them, so that a count that misses the program's reads shows.
long long bytes_read(int entries, int marks) {
    testing::ScratchDir dir;
    const std::string table = table_of(entries);
    dir.write("t.tbl", table);
    testing::ScratchDir tally;
    testing::RunOptions options{.keys = keys_of(marks),
                                .env = testing::fault_environment("kill", 0, tally.path / "calls"),
                                .program = testing::dynamic_program_path()};
    options.env.push_back("TOLVANK_READ_TALLY=" + (tally.path / "read").string());
    options.env.push_back("TOLVANK_DESK=desk");  // every line of the same length
    const testing::Run run = testing::run_program(dir, {"t.tbl"}, options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Present: " + std::to_string(marks) + "[persons]"), std::string::npos) << run.err;
    const std::string count = tally.read("read");
    const long long bytes = count.empty() ? -1 : std::stoll(count);
    EXPECT_GE(bytes, static_cast<long long>(table.size())) << "the table is read";
    return bytes;
}

TEST(MarkReads, AMarkReadsAsMuchOfTheFilesAtAnyTableSize) {
    const long long small = bytes_read(1000, 40) - bytes_read(1000, 20);
    const long long large = bytes_read(32767, 40) - bytes_read(32767, 20);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(large, small) << "20 marks read " << small << " bytes at 1,000 entries, " << large << " at 32,767";
    EXPECT_LT(small, 20 * 1024) << "no mark reads a listing of 1,000 entries";
}

}  // namespace
}  // namespace tolvank
