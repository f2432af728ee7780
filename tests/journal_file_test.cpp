// The journal file: several processes append at once and every line stays whole, a line
// cut by a crash is never glued to the next, and the desk's name.
#include "store/journal_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/rules.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

// Runs `body` in the scratch directory `dir` and puts the working directory back after.
template <typename Body>
void in_directory(const testing::ScratchDir& dir, Body body) {
    // The working directory belongs to the whole process, and open_journal takes no path, so the
    // journal it finds depends on this switch. An ASSERT_ that fails inside a lambda passed as
    // `body` returns from that lambda only: the directory is still put back, and the test goes on
    // after the call.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    body();
    std::filesystem::current_path(before);
}

// Line `n` of writer `writer`: long and of varying length, so that a write split in
// pieces or mixed with another's would show.
std::string line_of(int writer, int n) {
    // Lengths run from 1 to 6000 and jump from line to line: n = 0 gives 1, n = 1 gives 1920, n =
    // 2 gives 3839.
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
                // Each child opens the journal for itself after the fork, so the writers share the
                // file but not a Journal.
                Journal journal = open_journal();
                bool ok = !journal.failed;
                for (int n = 0; n < kLines; ++n) {
                    // The append stands before `&& ok`, so one failure does not stop the later
                    // lines from being tried.
                    ok = append_to_journal(journal, line_of(writer, n)) && ok;
                }
                // The exit status is how a child tells its result, since a failed EXPECT_ there
                // would not reach the parent's test. _exit also skips the exit handlers and the
                // destructors of objects copied by the fork.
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
        // Each line, the last included, has to end in a line feed.
        ASSERT_NE(end, std::string::npos);
        const std::string line = bytes.substr(at, end + 1 - at);
        at = end + 1;
        if (line == kJournalHeader) {
            ++headers;
            continue;
        }
        if (line == "\n") {
            continue;  // a desk that saw another's line half written ended it: an empty line, read as none
        }
        // Parsing stops at the tab after the number. Text that does not start with a number leaves
        // -1, which the range check below refuses.
        int writer = -1;
        std::from_chars(line.data(), line.data() + line.size(), writer);
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << line.substr(0, 40);
        // `next` starts at 0 for each writer, so this one comparison catches a lost, repeated or
        // reordered line as well as a damaged one.
        ASSERT_EQ(line, line_of(writer, next[writer])) << "writer " << writer << ", line " << next[writer];
        ++next[writer];
    }
    // Writers may find the file empty at the same moment, so more than one header is accepted, up
    // to one for each writer.
    EXPECT_GE(headers, 1U);
    EXPECT_LE(headers, static_cast<std::size_t>(kWriters)) << "a header only where the file was empty";
    for (int writer = 0; writer < kWriters; ++writer) {
        // Lines missing at a writer's end show only here, as the loop above checks just the lines
        // that are there.
        EXPECT_EQ(next[writer], kLines);
    }
}

// The event keeps its default, which journal_marking replaces for its opening line. For
// single-digit entries the lines differ in digits but not in length, which the tests that cut by
// byte count need.
JournalLine mark_of(std::size_t entry) {
    JournalLine mark;
    mark.time = "T";
    mark.desk = "D";
    mark.roll_call = 1;
    mark.entry = entry;
    mark.id = "ID" + std::to_string(entry);
    mark.after = 1;
    mark.identity = "I";
    return mark;
}

// The roll call `I` starting on 4 entries, then the marks of `entries`.
std::string journal_marking(const std::vector<std::size_t>& entries) {
    JournalLine start = mark_of(0);
    start.event = JournalEvent::started;
    start.entries = 4;
    std::string bytes = std::string(kJournalHeader) + format_journal_line(start);
    for (const std::size_t entry : entries) {
        bytes += format_journal_line(mark_of(entry));
    }
    return bytes;
}

// Comes back empty when the journal cannot be read or does not hold exactly one roll call, so a
// comparison with four expected marks then fails.
std::vector<std::uint8_t> marks_read(const testing::ScratchDir& dir) {
    std::vector<std::uint8_t> marks;
    in_directory(dir, [&] {
        const std::optional<JournalRecord> record = read_journal(kJournalName, {.marks_on_table = 0});
        if (record && record->calls.size() == 1) {
            marks = marks_of(*record->calls[0]);
        }
    });
    return marks;
}

TEST(JournalFile, ALineCutByAnotherDeskIsEndedBeforeTheNextAppend) {
    testing::ScratchDir dir;
    const std::string whole = journal_marking({0});
    const std::size_t mark_size = format_journal_line(mark_of(0)).size();
    struct Cut {
        std::size_t bytes;
        std::vector<std::uint8_t> marks;
    };
    // The cut counts bytes from the end of entry 0's mark, line feed included. Cutting 1 takes the
    // line feed alone, so the mark counts again once the line is ended; cutting 8 takes 7 bytes of
    // text too, and the mark is lost. The last case leaves a single byte of the line. Entry 1,
    // appended afterwards, is marked in all four.
    for (const Cut& cut :
         {Cut{0, {1, 1, 0, 0}}, Cut{1, {1, 1, 0, 0}}, Cut{8, {0, 1, 0, 0}}, Cut{mark_size - 1, {0, 1, 0, 0}}}) {
        SCOPED_TRACE(cut.bytes);
        dir.write(kJournalName, "");
        in_directory(dir, [&] {
            Journal journal = open_journal();
            // Cut after this desk opened it: the file is looked at again at each append.
            dir.write(kJournalName, whole.substr(0, whole.size() - cut.bytes));
            EXPECT_TRUE(append_to_journal(journal, format_journal_line(mark_of(1))));
            EXPECT_FALSE(journal_behind(journal));
            EXPECT_TRUE(close_journal(journal));
        });
        EXPECT_EQ(marks_read(dir), cut.marks) << "the cut mark left out or whole, the next one whole";
        const std::string after = dir.read(kJournalName);
        EXPECT_EQ(after.substr(0, whole.size() - cut.bytes), whole.substr(0, whole.size() - cut.bytes));
        // The line feed is added only where the file did not end in one: an uncut journal gets no
        // empty line.
        EXPECT_EQ(after.substr(whole.size() - cut.bytes),
                  std::string(cut.bytes > 0 ? "\n" : "") + format_journal_line(mark_of(1)));
    }
}

// One append of a desk and the room the file size limit leaves it beyond the journal as
// it was (none: no limit), whether the append is to succeed, and whether lines are to be
// left pending after it.
struct LimitedAppend {
    std::size_t entry;
    std::optional<std::size_t> room;
    bool appended;
    bool behind;
};

// Appends the marks of `appends` in a child process, each under its limit; false when an
// append did not do as told, or the end did not say that one failed.
bool appended_as_told(const std::vector<LimitedAppend>& appends, std::size_t size) {
    // The size limit and the ignored signal hold for a whole process, so they are set in a child
    // and end with it.
    const pid_t child = fork();
    if (child == 0) {
        // By default SIGXFSZ kills a process that writes past its limit; ignored, it lets the
        // write fail with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        Journal journal = open_journal();
        bool as_told = true;
        for (const LimitedAppend& append : appends) {
            // Only the soft limit is lowered, so that a later append can raise it again. `room` is
            // counted from the journal's first size, not from where the previous append stopped.
            rlimit limit{append.room ? static_cast<rlim_t>(size + *append.room) : RLIM_INFINITY, RLIM_INFINITY};
            as_told = setrlimit(RLIMIT_FSIZE, &limit) == 0 && as_told;
            as_told = append_to_journal(journal, format_journal_line(mark_of(append.entry))) == append.appended &&
                      journal_behind(journal) == append.behind && as_told;
        }
        _exit(as_told && !close_journal(journal) ? 0 : 1);  // failed once: the end says so
    }
    int status = -1;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(JournalFile, AFailedAppendIsWrittenBeforeTheNextLinesAndWhatWentOutNotAgain) {
    testing::ScratchDir dir;
    dir.write(kJournalName, journal_marking({}));
    const std::size_t size = dir.read(kJournalName).size();
    const std::string first = format_journal_line(mark_of(0));
    const std::string second = format_journal_line(mark_of(1));
    const std::string third = format_journal_line(mark_of(2));
    const std::size_t line = first.size();
    // The cases below use one length for both lines when they work out the room.
    ASSERT_EQ(second.size(), line);
    const std::size_t half = line / 2;
    struct Case {
        const char* what;
        std::vector<LimitedAppend> appends;
        std::string added;
        std::vector<std::uint8_t> marks;
    };
    // In the second case the first append gets out `half` bytes. The next has room for those, a
    // line feed, the whole first line and `half` of the second, so the first line is finished and
    // the second cut. The last append, without a limit, writes a line feed, the second line again
    // and the third. In the last case just the line feed is missing: the append reports failure,
    // yet nothing is pending, and the next one supplies the line feed without repeating the line.
    const Case cases[] = {
        {"the second line cut half way",
         {{0, std::nullopt, true, false}, {1, line + half, false, true}, {2, std::nullopt, true, false}},
         first + second.substr(0, half) + "\n" + second + third,
         {1, 1, 1, 0}},
        {"the first line cut, then whole before the second is cut: it goes out once",
         {{0, half, false, true}, {1, half + 1 + line + half, false, true}, {2, std::nullopt, true, false}},
         first.substr(0, half) + "\n" + first + second.substr(0, half) + "\n" + second + third,
         {1, 1, 1, 0}},
        {"a line cut before its line feed alone is on record, whole once that is written",
         {{0, line - 1, false, false}, {1, std::nullopt, true, false}},
         first.substr(0, line - 1) + "\n" + second,
         {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write(kJournalName, journal_marking({}));
        in_directory(dir, [&] { EXPECT_TRUE(appended_as_told(c.appends, size)); });
        EXPECT_EQ(marks_read(dir), c.marks) << "the line that failed written again";
        EXPECT_EQ(dir.read(kJournalName).substr(size), c.added);
    }
}

TEST(JournalFile, AJournalFromBeforeChecksGetsTheHeaderBeforeItsFirstCheckedLine) {
    testing::ScratchDir dir;
    // The table name and the hexadecimal value in this line are those passed to start_journal
    // below, and its entry count is the roster's.
    const std::string before =
        std::string(kUncheckedJournalHeader) + "T\tpid\t1\tnew\t\t\t\t\tt.tbl\t3\tef46db3751d8e999\t0\t3\t\n";
    dir.write(kJournalName, before);
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    in_directory(dir, [&] {
        Journal journal = open_journal();
        EXPECT_TRUE(start_journal(journal, JournalEvent::joined, "t.tbl", roster, 0xef46db3751d8e999ULL));
        EXPECT_EQ(journal.identity, "#1") << "the running roll call's, as its lines name it";
        EXPECT_EQ(journal.roll_call, 1U);
        roster.marks[2] = 1;
        EXPECT_TRUE(journal_mark(journal, roster, 2, 0));
        EXPECT_TRUE(close_journal(journal));
    });
    const std::string after = dir.read(kJournalName);
    ASSERT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(before.size(), kJournalHeader.size()), kJournalHeader) << "once";
    // The search starts one byte past the header just checked, so it would find a second one.
    EXPECT_EQ(after.find(kJournalHeader, before.size() + 1), std::string::npos);
    std::optional<JournalRecord> record;
    in_directory(dir, [&] { record = read_journal(kJournalName, {.every_call_marks = true}); });
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->calls.size(), 1U);
    EXPECT_EQ(marks_of(*record->calls[0]), (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST(JournalFile, EachNewRollCallHasAnIdentityOfItsOwn) {
    testing::ScratchDir dir;
    const Roster roster = testing::roster_of("A1 Ann\n");
    std::vector<std::string> identities;
    in_directory(dir, [&] {
        for (int start = 0; start < 2; ++start) {  // within the same second
            // Each start opens and closes a Journal of its own, so the second finds the first roll
            // call already in the file.
            Journal journal = open_journal();
            EXPECT_TRUE(start_journal(journal, JournalEvent::started, "t.tbl", roster, 1));
            identities.push_back(journal.identity);
            EXPECT_TRUE(close_journal(journal));
        }
    });
    ASSERT_EQ(identities.size(), 2U);
    EXPECT_EQ(identities[0].size(), 16U);
    EXPECT_NE(identities[0], identities[1]);
    std::optional<JournalRecord> record;
    in_directory(dir, [&] { record = read_journal(kJournalName, {.every_call_marks = true}); });
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->calls.size(), 2U);
    EXPECT_EQ(record->calls[1]->written, 2U);
    EXPECT_EQ(roll_call_named(*record, identities[1]), record->calls[1].get());
}

TEST(JournalFile, TheDeskIsNamedByTheEnvironmentElseByItsProcess) {
    const char* saved = std::getenv("TOLVANK_DESK");
    // Copied before setenv, which may make the pointer from getenv invalid; afterwards `saved`
    // serves only to tell whether the variable was set.
    const std::string kept = saved != nullptr ? saved : "";
    // The tab, the line feed and the 0x7f byte each come back as an underscore. A tab or line feed
    // kept in the name would break up the journal's tab-separated lines.
    setenv("TOLVANK_DESK", "door\t2\nwest\x7f", 1);
    EXPECT_EQ(desk_name(), "door_2_west_");
    setenv("TOLVANK_DESK", "", 1);
    const std::string unnamed = desk_name();
    // An empty variable counts as none. The process name is checked only when standard input is no
    // terminal.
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
    // In a POSIX TZ string the sign is reversed: -1 is one hour east of UTC, hence +0100 below.
    // Such a string needs no time zone database.
    setenv("TZ", "XYZ-1", 1);
    tzset();
    const std::string time = local_time_now();
    // 19 characters of date and time, with the T at index 10, then 5 of offset, as in
    // 1970-01-01T01:00:00+0100.
    EXPECT_EQ(time.size(), 24U) << time;
    EXPECT_EQ(time.substr(19), "+0100") << time;
    EXPECT_EQ(time[10], 'T') << time;
    if (saved != nullptr) {
        setenv("TZ", kept.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // Makes the C library take up the restored zone, so that later tests in this process do not
    // run in XYZ.
    tzset();
}

}  // namespace
}  // namespace tolvank
