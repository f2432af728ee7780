// The journal is checked before anything changes, by every command that writes it: one that
// is a device would take its lines nowhere, and one that is the table, the listing or the
// backup would be spoilt by them, so each is refused with the journal's name, every file
// left as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

TEST(JournalPlace, ADeviceOrAnotherFileOfTheRollCallIsRefusedBeforeAnythingChanges) {
    const std::string listing = testing::model_listing(*testing::model_table(testing::kThreeEntries), "010");
    const std::string backup = testing::model_listing(*testing::model_table(testing::kThreeEntries), "100");
    struct Place {
        const char* what;
        const char* target;
    };
    const Place places[] = {
        {"a link to /dev/null", "/dev/null"},    {"a link to /dev/full", "/dev/full"},
        {"a link to the table", "t.tbl"},        {"a link to the listing", "tolvank.dat"},
        {"a link to the backup", "tolvank.bak"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"t.tbl"}, {"--resume", "t.tbl"}, {"--join", "t.tbl"}, {"--restore", "1", "t.tbl"}};
    for (const Place& place : places) {
        for (const std::vector<std::string>& args : commands) {
            testing::ProgramCase c;
            const std::string what = std::string(place.what) + ", " + args.front();
            c.what = what.c_str();
            c.files = {{"t.tbl", testing::kThreeEntries}, {"tolvank.dat", listing}, {"tolvank.bak", backup}};
            c.symlinks = {{"tolvank.log", place.target}};
            c.args = args;
            c.keys = "b+. ";
            c.status = 4;
            c.err = "File can not open.(tolvank.log)\n";
            testing::check_run(c);
        }
    }
}

}  // namespace
}  // namespace tolvank
