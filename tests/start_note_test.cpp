// A new roll call's number beside a long journal: read from the note kept beside the
// journal, so that a start reads as much of its files after a roll call of ten marks as
// after one of thousands; and right whatever the note says, as a start that was cut, a
// copied journal or a hand can leave it.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::run_program;
using testing::ScratchDir;

constexpr const char* kTable = "a1 Ann\nb2 Bo\n";
constexpr const char* kNote = "user.tolvank.latest_start";

// Every line of the same length whatever the desks' pids.
const std::vector<std::string> kOneDesk = {"TOLVANK_DESK=desk"};

// A journal whose last roll call marked Ann `pairs` times present and absent again, so that
// the listing it leaves is the same however long that roll call was.
void take_roll_calls(const ScratchDir& dir, int pairs) {
    dir.write("t.tbl", kTable);
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {.keys = "b+. ", .env = kOneDesk}).status, 1);
    std::string keys;
    for (int pair = 0; pair < pairs; ++pair) {
        keys += "a+a-";
    }
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {.keys = keys + ". ", .env = kOneDesk}).status, 1);
}

// What a plain start with the quit at once reads of its files.
long long bytes_a_start_reads(const ScratchDir& dir) {
    const ScratchDir tally;
    testing::RunOptions options{.keys = ". ",
                                .env = testing::fault_environment("kill", 0, tally.path / "calls"),
                                .program = testing::dynamic_program_path()};
    options.env.push_back("TOLVANK_READ_TALLY=" + (tally.path / "read").string());
    options.env.push_back(kOneDesk.front());
    EXPECT_EQ(run_program(dir, {"t.tbl"}, options).status, 1);
    const std::string count = tally.read("read");
    return count.empty() ? -1 : std::stoll(count);
}

// The numbers the journal's start lines carry, in order.
std::vector<std::string> start_numbers(const std::string& journal) {
    std::vector<std::string> numbers;
    std::size_t at = journal.find('\n') + 1;
    for (std::size_t end; (end = journal.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = journal.substr(at, end - at);
        const std::size_t desk_end = line.find('\t', line.find('\t') + 1);
        const std::size_t number_end = line.find('\t', desk_end + 1);
        const std::string event = line.substr(number_end + 1, line.find('\t', number_end + 1) - number_end - 1);
        if (event == "new" || event == "resume" || event == "restore" || event == "join") {
            numbers.push_back(event + " " + line.substr(desk_end + 1, number_end - desk_end - 1));
        }
    }
    return numbers;
}

bool set_note(const ScratchDir& dir, const std::string& value) {
    return setxattr((dir.path / "tolvank.log").c_str(), kNote, value.data(), value.size(), 0) == 0;
}

// True when the scratch directories' file system keeps user attributes, where the note lives.
bool keeps_user_attributes() {
    const ScratchDir probe;
    probe.write("f", "");
    return setxattr((probe.path / "f").c_str(), "user.tolvank.probe", "1", 1, 0) == 0;
}

TEST(StartNote, AStartReadsAsMuchAfterALongRollCallAsAfterAShortOne) {
    if (!keeps_user_attributes()) {
        GTEST_SKIP() << "no user attributes on this file system: a start reads the journal's end instead";
    }
    const ScratchDir short_one;
    const ScratchDir long_one;
    take_roll_calls(short_one, 5);
    take_roll_calls(long_one, 2000);
    ASSERT_GT(long_one.read("tolvank.log").size(), short_one.read("tolvank.log").size() + 200000);
    const long long after_short = bytes_a_start_reads(short_one);
    const long long after_long = bytes_a_start_reads(long_one);
    ASSERT_GT(after_short, 0);
    EXPECT_EQ(after_long, after_short);
    EXPECT_EQ(start_numbers(long_one.read("tolvank.log")), (std::vector<std::string>{"new 1", "new 2", "new 3"}));
}

TEST(StartNote, TheNumberIsRightWhateverTheNoteSays) {
    struct Case {
        const char* what;
        std::string note;  // empty: removed
    };
    if (!keeps_user_attributes()) {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    const std::vector<Case> cases = {
        {"removed", ""},
        {"past the end", "99999999 2 x"},
        {"inside a line", "INSIDE 2 I"},
        {"a higher number", "START 7 I"},
        {"a lower number", "START 1 I"},
        {"another identity", "START 2 0123456789abcdef"},
        {"not a note", "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        take_roll_calls(dir, 3);
        // Resumed from the first roll call's listing after the second: the journal ends in
        // lines of roll call 1, and a new one is 3 all the same.
        std::filesystem::copy_file(dir.path / "tolvank.bak", dir.path / "tolvank.dat",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(run_program(dir, {"--resume", "t.tbl"}, {.keys = ". "}).status, 1);
        const std::string journal = dir.read("tolvank.log");
        const std::size_t second_start = journal.find("\t2\tnew\t");
        ASSERT_NE(second_start, std::string::npos);
        const std::size_t start_end = journal.find('\n', second_start) + 1;
        const std::size_t identity_end = journal.rfind('\t', start_end - 2);
        const std::string identity = journal.substr(journal.rfind('\t', identity_end - 1) + 1,
                                                    identity_end - journal.rfind('\t', identity_end - 1) - 1);
        std::string note = c.note;
        for (const auto& [word, value] : {std::pair<std::string, std::string>{"START", std::to_string(start_end)},
                                          {"INSIDE", std::to_string(start_end - 5)},
                                          {"I", identity}}) {
            for (std::size_t at; (at = note.find(word)) != std::string::npos;) {
                note.replace(at, word.size(), value);
            }
        }
        if (note.empty()) {
            removexattr((dir.path / "tolvank.log").c_str(), kNote);
        } else {
            ASSERT_TRUE(set_note(dir, note));
        }
        ASSERT_EQ(run_program(dir, {"t.tbl"}, {.keys = ". "}).status, 1);
        EXPECT_EQ(start_numbers(dir.read("tolvank.log")),
                  (std::vector<std::string>{"new 1", "new 2", "resume 1", "new 3"}));
    }
}

}  // namespace
}  // namespace tolvank
