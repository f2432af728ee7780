// The journal file: several processes append at once and every line stays whole, a line
// cut by a crash is never glued to the next, and the desk's name.
#include "store/journal_file.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <string>

#include "core/rules.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

// Runs `body` in the scratch directory `dir` and puts the working directory back after.
template <typename Body>
void in_directory(const testing::ScratchDir& dir, Body body) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    body();
    std::filesystem::current_path(before);
}

// Line `n` of writer `writer`: long and of varying length, so that a write split in
// pieces or mixed with another's would show.
std::string line_of(int writer, int n) {
    const std::size_t length = 1 + static_cast<std::size_t>((n * 7919) % 6000);
    return std::to_string(writer) + "\t" + std::to_string(n) + "\t" +
           std::string(length, static_cast<char>('a' + writer)) + "\n";
}

TEST(JournalFile, ProcessesAppendingAtOnceKeepEveryLineWhole) {
    testing::ScratchDir dir;
    constexpr int kWriters = 3;
    constexpr int kLines = 400;
    in_directory(dir, [&] {
        pid_t writers[kWriters];
        for (int writer = 0; writer < kWriters; ++writer) {
            writers[writer] = fork();
            if (writers[writer] == 0) {
                Journal journal = open_journal();
                bool ok = !journal.failed;
                for (int n = 0; n < kLines; ++n) {
                    ok = append_to_journal(journal, line_of(writer, n)) && ok;
                }
                _exit(ok && close_journal(journal) ? 0 : 1);
            }
        }
        for (const pid_t writer : writers) {
            int status = -1;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    });
    const std::string bytes = dir.read(kJournalName);
    std::map<int, int> next;  // each writer's lines in its own order
    std::size_t headers = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = bytes.substr(at, end + 1 - at);
        at = end + 1;
        if (line == kJournalHeader) {
            ++headers;
            continue;
        }
        int writer = -1;
        std::from_chars(line.data(), line.data() + line.size(), writer);
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << line.substr(0, 40);
        ASSERT_EQ(line, line_of(writer, next[writer])) << "writer " << writer << ", line " << next[writer];
        ++next[writer];
    }
    EXPECT_GE(headers, 1U);
    EXPECT_LE(headers, static_cast<std::size_t>(kWriters)) << "a header only where the file was empty";
    for (int writer = 0; writer < kWriters; ++writer) {
        EXPECT_EQ(next[writer], kLines);
    }
}

TEST(JournalFile, ALineCutByACrashStaysApartAndReadsAsNone) {
    testing::ScratchDir dir;
    JournalLine mark;
    mark.time = "T";
    mark.desk = "D";
    mark.roll_call = 1;
    mark.entry = 0;
    mark.id = "A1";
    mark.after = 1;
    JournalLine start = mark;
    start.event = JournalEvent::started;
    start.entries = 2;
    const std::string whole = std::string(kJournalHeader) + format_journal_line(start) + format_journal_line(mark);
    for (const std::size_t cut : {std::size_t{1}, std::size_t{8}, format_journal_line(mark).size() - 1}) {
        SCOPED_TRACE(cut);
        dir.write(kJournalName, whole.substr(0, whole.size() - cut));
        in_directory(dir, [&] {
            Journal journal = open_journal();
            EXPECT_TRUE(journal.needs_line_end);
            JournalLine other = mark;
            other.entry = 1;
            other.id = "B2";
            EXPECT_TRUE(append_to_journal(journal, format_journal_line(other)));
            EXPECT_TRUE(close_journal(journal));
            const std::optional<JournalRecord> record = read_journal(kJournalName);
            ASSERT_TRUE(record.has_value());
            ASSERT_EQ(record->calls.size(), 1U);
            EXPECT_EQ(record->calls.at(1).marks, (std::vector<std::uint8_t>{0, 1}))
                << "the cut mark is left out, the next one whole";
        });
        EXPECT_EQ(dir.read(kJournalName).substr(0, whole.size() - cut + 2),
                  whole.substr(0, whole.size() - cut) + "\t\n");
    }
}

TEST(JournalFile, TheDeskIsNamedByTheEnvironmentElseByItsProcess) {
    const char* saved = std::getenv("TOLVANK_DESK");
    const std::string kept = saved != nullptr ? saved : "";
    setenv("TOLVANK_DESK", "door\t2\nwest\x7f", 1);
    EXPECT_EQ(desk_name(), "door_2_west_");
    setenv("TOLVANK_DESK", "", 1);
    const std::string unnamed = desk_name();
    EXPECT_TRUE(isatty(0) || unnamed == "pid " + std::to_string(getpid())) << unnamed;
    if (saved != nullptr) {
        setenv("TOLVANK_DESK", kept.c_str(), 1);
    } else {
        unsetenv("TOLVANK_DESK");
    }
}

TEST(JournalFile, TheTimeIsLocalToTheSecondWithItsOffset) {
    const char* saved = std::getenv("TZ");
    const std::string kept = saved != nullptr ? saved : "";
    setenv("TZ", "XYZ-1", 1);
    tzset();
    const std::string time = local_time_now();
    EXPECT_EQ(time.size(), 24U) << time;
    EXPECT_EQ(time.substr(19), "+0100") << time;
    EXPECT_EQ(time[10], 'T') << time;
    if (saved != nullptr) {
        setenv("TZ", kept.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace tolvank
