// Which roll call a desk's lines and a restore belong to: the table is known by the bytes
// the loader read, from a file or a pipe alike, so that a restore on another table is
// refused whichever way either came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(refused.err.substr(0, 48), "Listing does not match the table.(tolvank.dat)\n");
    EXPECT_EQ(testing::files_in(dir), files_before);

    const testing::Run restored = run_in_bash(dir, "--restore 1 <(cat t.tbl)", "");
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("001"));
}

}  // namespace
}  // namespace tolvank
