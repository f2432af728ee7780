// The journal as the built program keeps it, in scratch directories: every confirmed mark
// with its time and desk, a journal that cannot be written, --history after a day of roll
// calls, --restore of each of them, generated sequences against a model of the listings,
// and --report read back as a spreadsheet reads it. Kills at every step are the fault
// sweep's (fault_sweep_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "core/journal_format.hpp"
#include "program_support.hpp"
#include "roll_call_record.hpp"

namespace tolvank {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::end_line;
using testing::exit_code;
using testing::files_in;
using testing::journal_of;
using testing::listing_of;
using testing::mark_line;
using testing::Program;
using testing::run_program;
using testing::ScratchDir;
using testing::start_line;
using testing::totals;

// Three entries, which the tests below number from 0: 3A01 Anna, 3A02 Bjorn and 3B01 Cecilia.
// Short strings such as "101" give their marks in that order, so "101" is Anna and Cecilia present
// and Bjorn absent.
constexpr const char* kTable = testing::kThreeEntries;
// What the keys ". " leave on the screen: the full stop at the prompt brings the question, the
// space confirms it. Every key string that should end its roll call therefore ends with these two
// keys.
constexpr const char* kQuit = "Input->\nQuit? (Y=SPC)\n";
constexpr const char* kJournalFailure = "File can not write.(tolvank.log)\n";
// Counted from 0: the time is column 0, the desk 1, the roll call's number 2, the event 3, the
// entry 4 and its ID 5, the marks before and after 6 and 7, the roll call's identity 14. Tests
// index rows by these numbers, so a change of the line format has to be followed through all of
// them.
constexpr std::size_t kColumns = 16;  // a journal line's

// The lines of `bytes`, each split at its tabs.
std::vector<std::vector<std::string>> journal_rows(const std::string& bytes) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    // A row counts once its newline is there: "a\tb\n\nc" gives {a, b} and {""}, and the "c" is
    // dropped. That matters where the journal is read while a program still writes it. Only the
    // newline is cut off, so a line that ends in CR LF keeps the CR in its last field.
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> row{""};
        for (std::size_t i = at; i < end; ++i) {
            if (bytes[i] == '\t') {
                row.emplace_back();
            } else {
                row.back() += bytes[i];
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Names the desk on each run, so that the lines expected from --history and --report do not depend
// on the environment or the terminal the tests run in.
testing::Run run_at(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& keys,
                    const std::string& desk = "front") {
    return run_program(dir, args, {.keys = keys, .env = {"TOLVANK_DESK=" + desk}});
}

// The keys in turn: "a01+" and "a01-" mark Anna present and absent, "b+" marks Cecilia, "b++" asks
// because she is present already and confirms with the second plus, "a02 " finds Bjorn and cancels
// with the space, ". " quits. That is four confirmed marks, and one present against two absent at
// the end.
TEST(Journal, EveryConfirmedMarkWithItsTimeAndDeskAndNothingForACancel) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    // Taken just before and just after the run, both in whole seconds like the journal's times, so
    // the comparison below can include both ends.
    const std::time_t before = std::time(nullptr);
    // Anna present, then absent; Cecilia present, then "Already present" confirmed; Bjorn cancelled.
    const testing::Run run =
        run_program(dir, {"t.tbl"}, {.keys = "a01+a01-b+b++a02 . ", .env = {"TOLVANK_DESK=east\tdoor", "TZ=XYZ-1"}});
    const std::time_t after = std::time(nullptr);
    // A roll call that is quit ends with status 1 whatever its totals: the resume test further
    // down gets 1 with all three present as well.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, totals(1, 2));
    const std::vector<std::vector<std::string>> rows = journal_rows(dir.read("tolvank.log"));
    // The header, the start, four marks and the end. The loops below start at row 1 to pass over
    // the header.
    ASSERT_EQ(rows.size(), 7U);
    // The sign in a POSIX TZ value counts westward, so "XYZ-1" is a zone one hour ahead of UTC and
    // the journal has to write +0100.
    const std::regex time(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\+0100)");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), kColumns);
        EXPECT_TRUE(std::regex_match(rows[i][0], time)) << rows[i][0];
        EXPECT_EQ(rows[i][14], rows[1][14]) << "every line names the roll call";
        std::tm local{};
        ASSERT_NE(strptime(rows[i][0].c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr);
        // strptime stops before the offset, so `local` holds the wall clock of the zone. timegm
        // reads it as if it were UTC, which is 3600 seconds too late for a zone at +0100: 09:00
        // there is 08:00 UTC.
        const std::time_t at = timegm(&local) - 3600;
        EXPECT_TRUE(at >= before && at <= after) << rows[i][0] << " lies outside the run";
        // The desk was given as "east" and "door" with a tab between them. Written as it stands,
        // the tab would split the field and move every later column by one, so an underscore takes
        // its place.
        EXPECT_EQ(rows[i][1], "east_door") << "one field";
    }
    const std::vector<std::vector<std::string>> expected = {
        {"1", "new", "", "", "", "", "t.tbl", "3", testing::table_fingerprint(kTable), "0", "3", ""},
        {"1", "mark", "0", "3A01", "0", "1", "", "", "", "", "", ""},
        {"1", "mark", "0", "3A01", "1", "0", "", "", "", "", "", ""},
        {"1", "mark", "2", "3B01", "0", "1", "", "", "", "", "", ""},
        {"1", "mark", "2", "3B01", "1", "1", "", "", "", "", "", ""},
        {"1", "end", "", "", "", "", "", "", "", "1", "2", ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Cuts off the time and desk in front and the last two columns behind, which differ from
        // run to run or are checked elsewhere, and compares the twelve between. The confirmed
        // "Already present" shows here as a mark from 1 to 1.
        EXPECT_EQ(std::vector<std::string>(rows[i + 1].begin() + 2, rows[i + 1].end() - 2), expected[i]) << i;
    }
    EXPECT_TRUE(std::regex_match(rows[1][14], std::regex("[0-9a-f]{16}"))) << rows[1][14];
    EXPECT_EQ(testing::normalized_journal(dir.read("tolvank.log")).find("BAD CHECK"), std::string::npos);
}

// With no desk name passed to the run, the journal takes the terminal's path without its "/dev/":
// a program on /dev/pts/3 writes "pts/3".
TEST(Journal, ADeskOnATerminalIsNamedByIt) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    testing::Pty pty;
    // Copied into a string at once, since ttyname returns a buffer that a later call may
    // overwrite.
    const std::string terminal = ttyname(pty.terminal);
    Program program({.dir = dir.path,
                     .args = {"t.tbl"},
                     .in = pty.terminal,
                     .out = pty.terminal,
                     .err = pty.terminal,
                     .group = testing::Group::own});
    // Each key waits for the text it answers, so nothing is typed before the program reads the
    // terminal.
    ASSERT_TRUE(pty.shows("Input->"));
    ASSERT_TRUE(pty.answers(".", "Quit?"));
    ASSERT_TRUE(pty.type(" "));
    EXPECT_EQ(testing::exit_code(program.wait()), 1);
    const std::vector<std::vector<std::string>> rows = journal_rows(dir.read("tolvank.log"));
    // Header, start and end only, as no entry was marked. The end has to name the same desk as the
    // start.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ("/dev/" + rows[1][1], terminal);
    EXPECT_EQ(rows[2][1], rows[1][1]);
}

// Each case puts something in the journal's place that cannot take a line, then marks Cecilia and
// quits. The dialogue, the listing and the totals must be those of any roll call; only the
// messages and status 4 tell that the journal failed.
TEST(Journal, OneThatCannotBeWrittenNeverStopsTheRollCall) {
    const std::string marked = "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + testing::kDialoguePrompt +
                               "\tPRESENTt: [3B01]-[Cecilia]\n" + kQuit;
    // The failure is told at the start, the mark that was not recorded is told after it, and the
    // failure is repeated after the totals, where it is still on the screen when the roll call is
    // over.
    const std::string reported =
        kJournalFailure + "Mark not on record.(tolvank.log)\n"s + totals(1, 2) + kJournalFailure;
    struct Case {
        const char* what;
        // Prepares the journal's place in the scratch directory. An ASSERT inside one of these
        // leaves only the lambda, not the test that calls it.
        std::function<void(const ScratchDir&)> make;
        // Permission bits do not hold back a privileged user, so the cases that rest on them run
        // the program as another one. The other cases fail for any user.
        bool as_nobody;
    };
    const Case cases[] = {
        {"a directory in its place", [](const ScratchDir& d) { fs::create_directory(d.path / "tolvank.log"); }, false},
        {"a named pipe that nobody reads",
         [](const ScratchDir& d) { ASSERT_EQ(mkfifo((d.path / "tolvank.log").c_str(), 0600), 0); }, false},
        {"a read-only file",
         [](const ScratchDir& d) {
             // The other user must still be able to create the listing here, so the directory is
             // opened to all and only the journal itself is closed.
             fs::permissions(d.path, fs::perms::all);
             d.write("tolvank.log", "time\n");
             fs::permissions(d.path / "tolvank.log", fs::perms::owner_read | fs::perms::others_read);
         },
         true},
        // The listing is written beside its place and renamed, so a directory that cannot
        // be written holds no roll call at all: the journal's is one it links into.
        {"a directory where it cannot be created",
         [](const ScratchDir& d) {
             fs::permissions(d.path, fs::perms::all);
             fs::create_directory(d.path / "closed");
             fs::permissions(d.path / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
             // The link's target is resolved from the link's own directory and does not exist.
             // Opening the journal would have to create it inside "closed", where the other user
             // may read and enter but not write.
             fs::create_symlink("closed/tolvank.log", d.path / "tolvank.log");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        fs::copy_file(testing::program_path(), dir.path / "tolvank");  // where that user can run it
        // Goes before c.make, whose wider permissions must win: set afterwards, this would take
        // away the other user's right to write in the directory, and the listing would fail along
        // with the journal.
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        dir.write("keys", "b+. ");
        c.make(dir);
        // Taken after c.make, so that whatever stands in the journal's place is part of what must
        // be left as it was.
        const auto files_before = files_in(dir);
        const testing::Pipe out = testing::open_pipe();
        const testing::Pipe err = testing::open_pipe();
        // Opened here and handed over as a descriptor, so the program needs no right of its own to
        // the file.
        const int keys = open((dir.path / "keys").c_str(), O_RDONLY | O_CLOEXEC);
        Program program({.dir = dir.path,
                         .args = {"t.tbl"},
                         .in = keys,
                         .out = out.write,
                         .err = err.write,
                         .as_nobody = c.as_nobody,
                         .program = dir.path / "tolvank"});
        // The program holds its own copies of these. While the test kept a write end open,
        // read_to_end would wait for an end of file that never comes.
        close(keys);
        close(out.write);
        close(err.write);
        // The two pipes are read one after the other, which works because the few lines of
        // messages fit in a pipe while the output is being read.
        const std::string shown = testing::read_to_end(out.read);
        const std::string messages = testing::read_to_end(err.read);
        close(out.read);
        close(err.read);
        fs::permissions(dir.path, fs::perms::owner_all);
        EXPECT_EQ(testing::exit_code(program.wait()), 4);
        EXPECT_EQ(shown, marked);
        EXPECT_EQ(messages, reported) << "at once, and again after the totals";
        EXPECT_EQ(dir.read("tolvank.dat"), listing_of("001")) << "the listing kept current as ever";
        // Only the listing may differ. Comparing everything else shows that the journal's place is
        // untouched and that no temporary file stays behind.
        auto files_after = files_in(dir);
        files_after.erase("tolvank.dat");
        auto files_expected = files_before;
        files_expected.erase("tolvank.dat");
        EXPECT_EQ(files_after, files_expected);
    }
}

// Fills a small tmpfs after one whole roll call, so that neither the journal nor the listing can
// grow, and checks that the next roll call still runs to its totals and that the journal keeps its
// bytes.
TEST(Journal, OnAFilledDiskKeepsWhatItHeldAndTheRollCallGoesOn) {
    // The three objects are destroyed in reverse order: the files in `dir` go first, then the
    // mount, then the directory that held it. Declared in another order, the disk would be
    // unmounted with files still to remove, or its mount point removed while in use.
    ScratchDir scratch;
    const testing::SmallDisk disk(scratch.path / "disk", "256k");
    if (!disk.mounted) {
        GTEST_SKIP() << "no tmpfs could be mounted here (" << disk.why
                     << "): the full disk is tested through /dev/full";
    }
    // A scratch directory of its own on the small disk: emptied before the disk goes.
    ScratchDir dir;
    // Drops the directory that ScratchDir made and points the object at the mounted disk, so its
    // helpers and its clean-up work there.
    fs::remove(dir.path);
    dir.path = disk.path;
    dir.write("t.tbl", kTable);
    ASSERT_EQ(run_at(dir, {"t.tbl"}, "a01+. ").status, 1);
    // A line of other bytes up to the end of the journal's page, which would still take a
    // line or two on a full disk.
    const std::size_t size = dir.read("tolvank.log").size();
    // Fills the last page exactly. With 300 bytes in it, 3795 times "x" and the newline make 4096;
    // with the journal already at a page's end, one whole page is added. The temporary stream is
    // flushed and closed at the end of this statement, before the journal is read back.
    std::ofstream(disk.path / "tolvank.log", std::ios::app) << std::string(4095 - size % 4096, 'x') << '\n';
    const std::string journal_before = dir.read("tolvank.log");
    testing::fill_disk(disk.path / "filler");
    const testing::Run full = run_at(dir, {"t.tbl"}, "b+. ");
    // Removed before the checks, so there is room again whatever they find.
    fs::remove(disk.path / "filler");
    EXPECT_EQ(full.status, 4);
    // Two files fail here: the journal at its start line, then the listing and the journal at the
    // mark, and both are named again after the totals.
    EXPECT_EQ(full.err, kJournalFailure +
                            "File can not write.(tolvank.dat)\nMark not yet on the disk.(tolvank.dat)\n"s +
                            "Mark not on record.(tolvank.log)\n" + totals(1, 2) + "File can not write.(tolvank.dat)\n" +
                            kJournalFailure);
    EXPECT_EQ(dir.read("tolvank.log"), journal_before) << "what it held is all there";
}

// Plays one day with two tables and two desks, then asks --history for its lines, tries restores
// that must be refused, and restores each roll call. The comments beside the runs give the roll
// call's number and its marks afterwards.
TEST(Journal, HistoryAndRestoreAfterADayOfRollCalls) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    dir.write("other.tbl", "X1 Xena\n");
    const testing::Run none = run_at(dir, {"--history"}, "");
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "No roll call recorded.(tolvank.log)\n");
    // Asking for the history must not create the journal it did not find.
    EXPECT_EQ(files_in(dir).count("tolvank.log"), 0U);
    ASSERT_EQ(run_at(dir, {"t.tbl"}, "a01+b+. ").status, 1);                     // 1: 101
    ASSERT_EQ(run_at(dir, {"--resume", "t.tbl"}, "a02+. ", "back").status, 1);   // 1: 111
    ASSERT_EQ(run_at(dir, {"t.tbl"}, "b+. ").status, 1);                         // 2: 001
    // A restore starts a roll call with a number of its own instead of reopening the old one:
    // number 3 begins with the marks of number 1, and the listing it replaces, 001, becomes the
    // backup.
    const testing::Run restored = run_at(dir, {"--restore", "1", "t.tbl"}, "");  // 3: 111
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(restored.err, totals(3, 0));
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("111"));
    EXPECT_EQ(dir.read("tolvank.bak"), listing_of("001"));
    ASSERT_EQ(run_at(dir, {"--resume", "t.tbl"}, "a01-. ", "back").status, 1);  // 3: 011
    // Xena is absent from the start, so the first minus asks and the second confirms. That is why
    // the history below counts one mark made for roll call 4 although nobody is present.
    ASSERT_EQ(run_at(dir, {"other.tbl"}, "x--. ").status, 1);                   // 4: 0 (asked, confirmed)

    const auto files_before = files_in(dir);
    const testing::Run history = run_at(dir, {"--history"}, "");
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.err, "");
    // These runs set no time zone, so any offset is accepted, and every time is replaced by T
    // before the comparison.
    const std::regex time(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[-+][0-9]{4})");
    // Roll call 1 has three marks because the resume from the second desk went on with it. Roll
    // call 3 has one: the marks it was restored with are not counted as made. Desks are listed in
    // the order they first appear.
    EXPECT_EQ(std::regex_replace(history.out, time, "T"),
              "1: T to T, t.tbl, 3 entries, 3 marks made, present 3, absent 0; desks: front, back\n"
              "2: T to T, t.tbl, 3 entries, 1 mark made, present 1, absent 2; desks: front\n"
              "3: T to T, t.tbl, 3 entries, 1 mark made, present 2, absent 1; desks: front, back; restored from "
              "roll call 1\n"
              "4: T to T, other.tbl, 1 entry, 1 mark made, present 0, absent 1; desks: front\n");
    EXPECT_EQ(files_in(dir), files_before) << "--history changes nothing";

    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 4 is for a roll call that does not fit the table, status 3 for one that does not
    // exist, a number that is none, or a table that cannot be opened. Comparing all files after
    // each also shows that a refused restore adds no line to the journal.
    for (const Refusal& r : {
             Refusal{
                 {"--restore", "1", "other.tbl"},
                 4,
                 "Listing does not match the table.(tolvank.dat)\nRoll call 1 was taken on 3 entries, the table has "
                 "1.\n"},
             Refusal{{"--restore", "4", "t.tbl"},
                     4,
                     "Listing does not match the table.(tolvank.dat)\nRoll call 4 was taken on 1 entry, the table has "
                     "3.\n"},
             Refusal{{"--restore", "9", "t.tbl"}, 3, "No such roll call.(9)\n"},
             Refusal{{"--restore", "x1", "t.tbl"}, 3, "No such roll call.(x1)\n"},
             Refusal{{"--restore", "1", "missing.tbl"}, 3, "File can not open.(missing.tbl)\n"},
         }) {
        const testing::Run refused = run_at(dir, r.args, "");
        EXPECT_EQ(refused.status, r.status) << r.args[1];
        EXPECT_EQ(refused.err, r.err);
        EXPECT_EQ(files_in(dir), files_before) << "a refused restore changes nothing";
    }
    // Each roll call of the day, byte for byte as it was at its last mark.
    for (const auto& [number, marks] : {std::pair{"1", "111"}, std::pair{"2", "001"}, std::pair{"3", "011"}}) {
        SCOPED_TRACE(number);
        const std::string before = dir.read("tolvank.dat");
        const std::string backup_before = dir.read("tolvank.bak");
        EXPECT_EQ(run_at(dir, {"--restore", number, "t.tbl"}, "").status, 0);
        EXPECT_EQ(dir.read("tolvank.dat"), listing_of(marks));
        // The listing before becomes the backup as at any start: unless it marks no one
        // while the backup marks someone.
        const auto marks_someone = [](const std::string& bytes) { return bytes.find("\t1\r\n") != std::string::npos; };
        // The first round shows the exception: the listing in place is Xena's with nobody present
        // and the backup is 011, so the backup stays. In the second round the listing is 111 and
        // replaces it.
        const bool kept = marks_someone(before) || !marks_someone(backup_before);
        EXPECT_EQ(dir.read("tolvank.bak"), kept ? before : backup_before);
    }
    const testing::Run x = run_at(dir, {"--restore", "4", "other.tbl"}, "");
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(dir.read("tolvank.dat"), "No.\tID\tName\r\n0\tX1\tXena\t0\r\n");
    EXPECT_FALSE(fs::exists(dir.path / "tolvank.dat.new"));
}

// A resume goes on with the roll call whose listing it finds, whichever that is, and a
// listing the journal never had starts a roll call of its own.
// A line of the program's, made here: roll call `number` (its identity from it) at desk `desk`.
JournalLine made_line(JournalEvent event, std::size_t number, const std::string& desk) {
    // The time is fixed so that the history made from these lines can be compared as text. Callers
    // fill in what else their event needs, and must replace entries, absent and fingerprint when
    // their table is not kTable.
    JournalLine line;
    line.time = "2026-12-20T08:00:00+0100";
    line.desk = desk;
    line.roll_call = number;
    line.event = event;
    line.identity = "call " + std::to_string(number);
    line.table = "t.tbl";
    line.entries = 3;
    line.fingerprint = std::stoull(testing::table_fingerprint(kTable), nullptr, 16);
    line.absent = 3;
    return line;
}

// A journal of `calls` new roll calls, each of the largest table and no mark: the journal
// that kept a byte per entry of each roll call, 3.2 GB for the history of 100,000.
std::string journal_of_starts(std::size_t calls) {
    std::string bytes(kJournalHeader);
    for (std::size_t number = 1; number <= calls; ++number) {
        JournalLine start = made_line(JournalEvent::started, number, "d");
        // Raised together with `absent`, so the start still describes a table on which all are
        // absent.
        start.entries = 32767;
        start.absent = 32767;
        bytes += format_journal_line(start);
    }
    return bytes;
}

// 64 MiB. It is given to the program as a limit in bytes and compared with its peak in KiB, hence
// the shift by 10, which makes 65536.
constexpr std::size_t kMostMemory = std::size_t{64} << 20;

// Both commands have to go through the whole journal: --history to answer for each roll call, and
// a new start to find the next number. Each must do so within kMostMemory.
TEST(Journal, ManyRollCallsAreAnsweredInBoundedMemory) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    const std::string journal = journal_of_starts(100000);
    // Guards the test itself: should the lines become much shorter, the journal would no longer be
    // large enough to tell.
    EXPECT_GT(journal.size(), std::size_t{8} << 20);
    dir.write("tolvank.log", journal);
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        int status;
    };
    for (const Case& c : {Case{{"--history"}, "", 0}, Case{{"t.tbl"}, ". ", 1}}) {
        SCOPED_TRACE(c.args[0]);
        const int in = testing::memory_file(c.keys);
        // A file in memory takes all 100,000 lines without a reader, where a pipe would fill up
        // and stop the program while the test waits for its end.
        const int out = testing::memory_file("");
        testing::Program run({.dir = dir.path,
                              .args = c.args,
                              .in = in,
                              .out = out,
                              .address_limit = testing::kAddressLimitsWork ? kMostMemory : 0});
        EXPECT_EQ(exit_code(run.wait(std::chrono::seconds(60))), c.status);
        if (testing::kAddressLimitsWork) {  // the sanitizers' own memory is not the program's
            EXPECT_LT(run.peak_kib(), static_cast<long>(kMostMemory >> 10));
        }
        // The offset at the end of the file is its size. pread then reads from 0 whatever the
        // offset shared with the program is.
        std::string shown(static_cast<std::size_t>(lseek(out, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(out, shown.data(), shown.size(), 0), static_cast<ssize_t>(shown.size()));
        close(in);
        close(out);
        if (c.args[0] == "--history") {
            EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 100000);
            // The newline in front makes sure the last line begins with this number and is not the
            // tail of a longer one.
            EXPECT_TRUE(
                shown.ends_with("\n100000: 2026-12-20T08:00:00+0100 to 2026-12-20T08:00:00+0100, t.tbl, "
                                "32767 entries, 0 marks made, present 0, absent 32767; desks: d\n"));
        }
    }
    // Only what was added after the journal written above. --history adds nothing, so the first
    // row is the start line of the second command.
    const std::vector<std::vector<std::string>> rows = journal_rows(dir.read("tolvank.log").substr(journal.size()));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][2], "100001") << "the start took the next number";
}

TEST(Journal, OneWithCrLfLineEndsIsReadAsItsLines) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    std::string crlf;
    JournalLine mark = made_line(JournalEvent::marked, 1, "front");
    mark.entry = 1;
    mark.id = "3A02";
    mark.after = 1;
    for (const std::string& line :
         {std::string(kJournalHeader), format_journal_line(made_line(JournalEvent::started, 1, "front")),
          format_journal_line(mark)}) {
        // Each line, the header included, ends in a newline that is cut off and replaced by CR LF.
        // A reader that kept the CR would have it in the last column of every line.
        crlf += line.substr(0, line.size() - 1) + "\r\n";  // as an editor on another system saves it
    }
    dir.write("tolvank.log", crlf);
    const testing::Run history = run_at(dir, {"--history"}, "");
    EXPECT_EQ(history.out,
              "1: 2026-12-20T08:00:00+0100 to 2026-12-20T08:00:00+0100, t.tbl, 3 entries, 1 mark made, present 1, "
              "absent 2; desks: front\n");
    // A start has to read the lines with CR LF too: if it passed over them, it would take number 1
    // again.
    ASSERT_EQ(run_at(dir, {"t.tbl"}, ". ").status, 1);
    const std::vector<std::vector<std::string>> rows = journal_rows(dir.read("tolvank.log").substr(crlf.size()));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][2], "2") << "the next start numbered after the roll call there";
}

// The limit of 20 MiB lies well below what this history needs, so an allocation must fail on the
// way. The program has to end with its own message and status 4 instead of being ended by a
// signal.
TEST(Journal, MemoryThatRunsOutEndsTheProgramWithItsMessage) {
    if (!testing::kAddressLimitsWork) {
        GTEST_SKIP() << "address limits do not work in this build";
    }
    ScratchDir dir;
    dir.write("tolvank.log", journal_of_starts(100000));  // its history takes some 50 MB
    const int err = testing::memory_file("");
    testing::Program run({.dir = dir.path, .args = {"--history"}, .err = err, .address_limit = std::size_t{20} << 20});
    EXPECT_EQ(exit_code(run.wait(std::chrono::seconds(60))), 4);
    std::string said(static_cast<std::size_t>(lseek(err, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(err, said.data(), said.size(), 0), static_cast<ssize_t>(said.size()));
    close(err);
    EXPECT_EQ(said, "Can not allocate memory.\n");
}

// The most memory that `args` takes in `dir`, under the address limit, with its status.
std::pair<int, long> peak_of(const ScratchDir& dir, const std::vector<std::string>& args) {
    testing::Program run({.dir = dir.path,
                          .args = args,
                          .address_limit = testing::kAddressLimitsWork ? kMostMemory : 0,
                          .env = {"TOLVANK_DESK=measure"}});
    // The wait comes first, as the peak is asked for once the program has ended. Five minutes
    // leave room for the journal of a gigabyte.
    const int status = exit_code(run.wait(std::chrono::minutes(5)));
    return {status, run.peak_kib()};
}

// A gigabyte of whole roll calls on the largest table, each entry marked by one of 50
// desks: too large for every run of the tests, so run where TOLVANK_LARGE_JOURNAL is set.
TEST(Journal, AGigabyteOfRollCallsIsAnsweredInBoundedMemory) {
    if (std::getenv("TOLVANK_LARGE_JOURNAL") == nullptr) {
        GTEST_SKIP() << "set TOLVANK_LARGE_JOURNAL=1 to write and read a journal of 1 GB";
    }
    ScratchDir dir;
    std::string table;
    for (int entry = 0; entry < 32767; ++entry) {
        table += "ID" + std::to_string(entry) + " Name\n";
    }
    dir.write("t.tbl", table);
    std::ofstream journal(dir.path / "tolvank.log", std::ios::binary);
    journal << kJournalHeader;
    std::size_t calls = 0;
    for (std::size_t size = 0; size < (std::size_t{1} << 30); ++calls) {
        JournalLine start = made_line(JournalEvent::started, calls + 1, "desk 0");
        // made_line gives the fingerprint of the small table. --restore and --report compare a
        // roll call with the table, so these lines need that of the table written above.
        start.fingerprint = std::stoull(testing::table_fingerprint(table), nullptr, 16);
        start.entries = start.absent = 32767;
        std::string lines = format_journal_line(start);
        for (std::size_t entry = 0; entry < 32767; ++entry) {
            JournalLine mark = made_line(JournalEvent::marked, calls + 1, "desk " + std::to_string(entry % 50));
            mark.entry = entry;
            mark.id = "ID" + std::to_string(entry);
            // Every seventh entry is absent, shifted by one from call to call: entries 0, 7, 14 in
            // the first and 1, 8, 15 in the second. Neighbouring roll calls thus end with
            // different listings.
            mark.after = entry % 7 == calls % 7 ? 0 : 1;
            lines += format_journal_line(mark);
        }
        journal << lines;
        size += lines.size();
    }
    // Writes out what the stream still holds, so the programs below read the whole journal.
    journal.close();
    // The order matters: the directory has no listing until --restore writes one, and --report
    // needs it. The plain start comes last because it replaces that listing.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--history"}, {"--restore", std::to_string(calls), "t.tbl"}, {"--report", "t.tbl"}, {"t.tbl"}}) {
        const auto started = std::chrono::steady_clock::now();
        const auto [status, peak] = peak_of(dir, args);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("%s: %zu roll calls, status %d, %ld KiB at most, %lld ms\n", args[0].c_str(), calls, status, peak,
                    static_cast<long long>(took.count()));
        // Asks only that the program ended with a status of its own. The statuses differ between
        // the commands and are printed above.
        EXPECT_NE(status, -1) << args[0];
        EXPECT_LT(peak, static_cast<long>(kMostMemory >> 10)) << args[0];
    }
}

// One roll call that 200,000 different desks join, the worst case for collecting names without
// repeats.
TEST(Journal, ManyDesksAreAnsweredInLinearTime) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    constexpr std::size_t kDesks = 200000;
    std::string journal = std::string(kJournalHeader) + format_journal_line(made_line(JournalEvent::started, 1, "d"));
    for (std::size_t desk = 0; desk < kDesks; ++desk) {
        journal += format_journal_line(made_line(JournalEvent::joined, 1, "desk " + std::to_string(desk)));
    }
    dir.write("tolvank.log", journal);
    const auto started = std::chrono::steady_clock::now();
    const testing::Run history = run_at(dir, {"--history"}, "");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(history.status, 0);
    EXPECT_TRUE(
        history.out.starts_with("1: 2026-12-20T08:00:00+0100 to 2026-12-20T08:00:00+0100, t.tbl, 3 entries, "
                                "0 marks made, present 0, absent 3; desks: d, desk 0, desk 1, "));
    // The first names and the last ones, in the order of the lines, show that the output was not
    // cut short.
    EXPECT_TRUE(history.out.ends_with(", desk 199998, desk 199999\n"));
    // Linear, it takes a few tenths of a second; a search of the desks for each line, some
    // 2 * 10^10 comparisons, would take minutes. The bound leaves room for a busy machine
    // of two cores, and a build with the sanitizers runs several times slower.
    EXPECT_LT(took, std::chrono::seconds(testing::kAddressLimitsWork ? 5 : 20))
        << "a search of the desks for each line";
}

// The listing decides which roll call is resumed, not the journal's last number. The test puts an
// older listing back, then one that no roll call ended with.
TEST(Journal, AResumeContinuesTheRollCallOfTheListing) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {"a01+. "}).status, 1);  // 1: 100
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {"b+. "}).status, 1);    // 2: 001
    // The backup holds the listing of roll call 1, so the resume goes on with 1 although 2 is the
    // latest, and adds its second mark: 110.
    fs::copy_file(dir.path / "tolvank.bak", dir.path / "tolvank.dat", fs::copy_options::overwrite_existing);
    ASSERT_EQ(run_program(dir, {"--resume", "t.tbl"}, {"a02+. "}).status, 1);  // 1 again: 110
    // Neither roll call in the journal ended with 011, so the next resume gets number 3.
    dir.write("tolvank.dat", listing_of("011"));                               // edited by hand
    ASSERT_EQ(run_program(dir, {"--resume", "t.tbl"}, {"a01+. "}).status, 1);  // 3: 111
    // For roll call 3 the journal also takes a line for each entry it found present, Bjorn and
    // Cecilia. Without those two lines only Anna's mark would be known, and restoring 3 would give
    // 100 instead of 111.
    EXPECT_EQ(files_in(dir).at("tolvank.log"),
              journal_of({start_line({}), mark_line(1, 0, "3A01", 0, 1), end_line(1, 1, 2),
                          start_line({.roll_call = 2}), mark_line(2, 2, "3B01", 0, 1), end_line(2, 1, 2),
                          start_line({.event = "resume", .present = 1, .absent = 2}), mark_line(1, 1, "3A02", 0, 1),
                          end_line(1, 2, 1), start_line({.event = "resume", .roll_call = 3, .present = 2, .absent = 1}),
                          testing::was_line(3, 1, "3A02"), testing::was_line(3, 2, "3B01"),
                          mark_line(3, 0, "3A01", 0, 1), end_line(3, 3, 0)}));
    for (const auto& [number, marks] : {std::pair{"1", "110"}, std::pair{"2", "001"}, std::pair{"3", "111"}}) {
        EXPECT_EQ(run_at(dir, {"--restore", number, "t.tbl"}, "").status, 0);
        EXPECT_EQ(dir.read("tolvank.dat"), listing_of(marks)) << number;
    }
}

// Holds a resumed roll call open by keeping the pipe of its keys open, and runs the other commands
// beside it.
TEST(Journal, RestoreIsRefusedWhileARollCallRunsAndTheReadersAnswer) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    ASSERT_EQ(run_at(dir, {"t.tbl"}, "a01+. ").status, 1);
    const testing::Pipe keys = testing::open_pipe();
    Program running({.dir = dir.path, .args = {"--resume", "t.tbl"}, .in = keys.read});
    close(keys.read);
    // Its start is over once it counts as a desk: its listing is in place by then.
    ASSERT_TRUE(testing::eventually([&] {
        // Five rows are the header, the start, mark and end of the first run, and the resume line
        // of the one still running.
        return journal_rows(dir.read("tolvank.log")).size() == 5 &&
               run_at(dir, {"--status"}, "").out.ends_with("Desks  : 1\n");
    }));
    const auto files_before = files_in(dir);
    const testing::Run refused = run_at(dir, {"--restore", "1", "t.tbl"}, "");
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.err,
              "File can not open.(tolvank.dat)\nA roll call runs in this directory: tolvank --join joins it.\n");
    EXPECT_EQ(files_in(dir), files_before);
    // The commands that only read take no lock: they answer while the roll call runs.
    const testing::Run history = run_at(dir, {"--history"}, "");
    EXPECT_EQ(history.status, 0);
    EXPECT_NE(history.out.find("present 1, absent 2"), std::string::npos) << history.out;
    const testing::Run report = run_at(dir, {"--report", "t.tbl"}, "");
    EXPECT_EQ(report.status, 0);
    // The row of entry 0 as it stands between line ends: number, ID, name and mark, with the time
    // to follow. The report thus shows the mark made before the resume.
    EXPECT_NE(report.out.find("\r\n0,3A01,Anna,1,"), std::string::npos) << report.out;
    EXPECT_EQ(files_in(dir), files_before);
    // Quits the waiting roll call, after which the same restore that was refused has to succeed.
    ASSERT_EQ(write(keys.write, ". ", 2), 2);
    close(keys.write);
    EXPECT_EQ(testing::exit_code(running.wait()), 1);
    EXPECT_EQ(run_at(dir, {"--restore", "1", "t.tbl"}, "").status, 0) << "once none runs";
}

// The IDs of the generated roll calls: "a0" and a digit finds exactly one of them.
constexpr int kModelEntries = 6;
std::string model_table() {
    std::string table;
    for (int i = 1; i <= kModelEntries; ++i) {
        table += "A0" + std::to_string(i) + " N" + std::to_string(i) + "\n";
    }
    return table;
}

// The keys that give entries their marks in turn, on a listing of `marks` (changed to
// match): a mark an entry has already asks again, and the same key confirms it.
std::string keys_for(std::string& marks, std::mt19937& random, std::vector<std::string>& confirmed) {
    // From 000000, marking entry 2 present gives "a03+", and choosing the same again gives
    // "a03++". Both count as confirmed, so `confirmed` grows by one for each and its size is the
    // number of mark lines the journal should gain. With no marks drawn the keys are just the
    // quit.
    std::string keys;
    const int count = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < count; ++i) {
        const auto entry = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, kModelEntries - 1)(random));
        const char mark = std::uniform_int_distribution<int>(0, 1)(random) == 1 ? '1' : '0';
        const char key = mark == '1' ? '+' : '-';
        keys += "a0" + std::to_string(entry + 1) + key;
        if (marks[entry] == mark) {
            keys += key;
        }
        confirmed.push_back(std::to_string(entry) + mark);
        marks[entry] = mark;
    }
    return keys + ". ";
}

// Keeps a model of the listing, the backup and every roll call's marks beside the program, takes
// 25 random steps for each seed, and compares both files after each step that was not refused. At
// the end the journal alone must give back every roll call.
TEST(Journal, GeneratedSequencesGetEveryRollCallBack) {
    for (std::mt19937::result_type seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(seed);
        // The engine gives the same numbers everywhere, but the distributions may differ between
        // standard libraries, so a failing seed is to be repeated with the same one.
        std::mt19937 random(seed);
        ScratchDir dir;
        dir.write("t.tbl", model_table());
        std::map<int, std::string> calls;  // each roll call's marks at its last line
        std::string current;               // the listing's marks
        std::string backup;                // tolvank.bak's bytes
        std::vector<std::string> confirmed;
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(step);
            // 0 is a new roll call, 1 a restore, 2 and 3 a resume, 4 a resume that is killed. The
            // first step has to be 0, as there is nothing yet to restore or resume.
            const int kind = calls.empty() ? 0 : std::uniform_int_distribution<int>(0, 4)(random);
            const std::string before = fs::exists(dir.path / "tolvank.dat") ? dir.read("tolvank.dat") : "";
            const int latest = calls.empty() ? 0 : calls.rbegin()->first;
            // A listing that marks no one is no better backup than one that marks someone,
            // and is refused for a resume while the backup holds marks.
            const auto marks_someone = [](const std::string& bytes) {
                return bytes.find("\t1\r\n") != std::string::npos;
            };
            if (kind >= 2 && !marks_someone(before) && marks_someone(backup)) {
                // The refused run leaves the listing, the backup and the journal's roll calls
                // alone, so the step ends here with the model unchanged.
                EXPECT_EQ(run_at(dir, {"--resume", "t.tbl"}, ". ").status, 4);
                EXPECT_EQ(dir.read("tolvank.dat"), before);
                continue;
            }
            if (kind == 0) {  // a new roll call
                std::string marks(kModelEntries, '0');
                ASSERT_EQ(run_at(dir, {"t.tbl"}, keys_for(marks, random, confirmed)).status, 1);
                // The number after the highest one, as the program counts. A restore below is
                // numbered in the same way, while a resume overwrites the marks of the latest.
                calls[latest + 1] = current = marks;
            } else if (kind == 1) {  // a restore of any of them, or of none
                // May draw one more than the latest, which does not exist yet: that restore must
                // end with status 3 and leave the listing alone.
                const int number = std::uniform_int_distribution<int>(1, latest + 1)(random);
                const testing::Run run = run_at(dir, {"--restore", std::to_string(number), "t.tbl"}, "");
                if (number > latest) {
                    EXPECT_EQ(run.status, 3);
                    EXPECT_EQ(dir.read("tolvank.dat"), before);
                    continue;
                }
                ASSERT_EQ(run.status, 0);
                calls[latest + 1] = current = calls[number];
            } else if (kind == 4) {  // a resume killed once its marks show, waiting for a key
                std::string marks = current;
                const std::size_t before_run = confirmed.size();
                std::string keys = keys_for(marks, random, confirmed);
                // Takes off the full stop and the space that keys_for puts last, so the program
                // waits for more keys when it is killed.
                keys.resize(keys.size() - 2);  // no quit
                testing::PipedRun run(dir, {"--resume", "t.tbl"});
                ASSERT_TRUE(run.type(keys));
                ASSERT_TRUE(testing::eventually([&] {
                    run.drain();
                    // Waits until the screen shows as many confirmations as keys_for just added.
                    // From then on the marks must survive SIGKILL, and the model counts them like
                    // those of a run that was quit.
                    return testing::confirmations(run.screen.shown).size() == confirmed.size() - before_run;
                }));
                run.program.signal(SIGKILL);
                run.program.wait();
                calls[latest] = current = marks;
            } else {  // a resume, which goes on with the latest
                std::string marks = current;
                ASSERT_EQ(run_at(dir, {"--resume", "t.tbl"}, keys_for(marks, random, confirmed), "desk2").status, 1);
                calls[latest] = current = marks;
            }
            // The model's form of the backup rule, applied after every step that started or
            // restored a roll call: a listing 000000 does not replace a backup 010000, but does
            // replace another 000000.
            if (!before.empty() && (marks_someone(before) || !marks_someone(backup))) {
                backup = before;
            }
            EXPECT_EQ(dir.read("tolvank.dat"), listing_of(current, model_table()));
            EXPECT_EQ(fs::exists(dir.path / "tolvank.bak") ? dir.read("tolvank.bak") : "", backup);
        }
        std::size_t mark_lines = 0;
        for (const std::vector<std::string>& row : journal_rows(dir.read("tolvank.log"))) {
            // Adds 1 for each mark line. The length is tested first because a short row has no
            // column 3.
            mark_lines += row.size() > 3 && row[3] == "mark";
        }
        EXPECT_EQ(mark_lines, confirmed.size()) << "one line per confirmed mark";
        const testing::Run history = run_at(dir, {"--history"}, "");
        // One line for each roll call of the model, which also shows that the killed runs and the
        // refused ones left no extra roll call.
        EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), static_cast<long>(calls.size()));
        const std::map<int, std::string> day = calls;
        for (const auto& [number, marks] : day) {
            SCOPED_TRACE(number);
            // Each of these restores adds a roll call after the last one, so the numbers still to
            // come keep their marks.
            ASSERT_EQ(run_at(dir, {"--restore", std::to_string(number), "t.tbl"}, "").status, 0);
            EXPECT_EQ(dir.read("tolvank.dat"), listing_of(marks, model_table()));
        }
    }
}

// Reads CSV as RFC 4180 writes it: fields split at commas, rows at CR LF, quoted fields
// with doubled quotes inside.
std::vector<std::vector<std::string>> read_csv(std::string_view text) {
    // Starts with one row of one empty field, and every character goes to the last field of the
    // last row. For example "a""b",c and a line end give the fields a"b and c. Inside quotes
    // commas and line ends are plain characters; outside, a CR or LF on its own is one too.
    std::vector<std::vector<std::string>> rows{{""}};
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Looks at the doubled quote before the single one: taken the other way round, the
            // first of the pair would end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.push_back({""});
            ++i;
        } else {
            rows.back().back() += c;
        }
    }
    // The last line end has opened an empty row, which goes here. The text must therefore end in
    // CR LF, or its last row of data would be lost.
    rows.pop_back();  // after the last line end
    return rows;
}

// The table is chosen to strain the CSV: a comma in an ID, a name with quotes and a comma, a quote
// inside an ID, and a letter outside ASCII. The first desk marks entries 0 and 2 present, the
// second marks entry 0 absent again, and entry 1 is never marked.
TEST(Report, IsTheListingWithTheJournalsTimesAndDesksAsASpreadsheetReadsIt) {
    ScratchDir dir;
    const std::string table = "1,2 \"Berg,Anna\"\nB\"2 Bo\nC3 \xC3\x85sa\n";
    dir.write("t.tbl", table);
    ASSERT_EQ(run_at(dir, {"t.tbl"}, "1+c+. ", "front").status, 1);
    ASSERT_EQ(run_at(dir, {"--resume", "t.tbl"}, "1-. ", "back").status, 1);
    const auto files_before = files_in(dir);
    const testing::Run report = run_at(dir, {"--report", "t.tbl"}, "");
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(files_in(dir), files_before) << "--report changes nothing";
    // The UTF-8 byte order mark, by which a spreadsheet knows the encoding. It is three bytes
    // long, so the rows are read from offset 3.
    ASSERT_TRUE(report.out.starts_with("\xEF\xBB\xBF"));
    const std::vector<std::vector<std::string>> rows = read_csv(std::string_view(report.out).substr(3));
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"No.", "ID", "Name", "Present", "Marked at", "Desk"}));
    // The latest mark of each entry, from the journal.
    std::map<std::string, std::pair<std::string, std::string>> latest;
    for (const std::vector<std::string>& row : journal_rows(dir.read("tolvank.log"))) {
        if (row.size() == kColumns && row[3] == "mark") {
            // Later lines overwrite earlier ones, so what stays is the last mark of each entry.
            // For entry 0 that is the one from "back", which made it absent: the report gives its
            // time and desk too.
            latest[row[4]] = {row[0], row[1]};
        }
    }
    const std::vector<std::vector<std::string>> listing = journal_rows(dir.read("tolvank.dat"));  // tab-separated too
    for (std::size_t entry = 0; entry < 3; ++entry) {
        SCOPED_TRACE(entry);
        const std::vector<std::string>& row = rows[entry + 1];
        ASSERT_EQ(row.size(), 6U);
        std::vector<std::string> line = listing[entry + 1];
        // The listing's lines end in CR LF and journal_rows splits at the LF, so the mark in the
        // last field still has the CR behind it.
        line.back().pop_back();  // its CR
        EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 4), line);
        const auto marked = latest.find(std::to_string(entry));
        EXPECT_EQ(row[4], marked != latest.end() ? marked->second.first : "");
        EXPECT_EQ(row[5], marked != latest.end() ? marked->second.second : "");
    }
    EXPECT_EQ(rows[1][1], "1,2");
    EXPECT_EQ(rows[1][2], "\"Berg,Anna\"");
    EXPECT_EQ(rows[1][5], "back");
    EXPECT_EQ(rows[2][4], "") << "never marked";
    EXPECT_EQ(rows[3][5], "front");

    // A restored roll call reports the times and desks of the marks it was restored with.
    ASSERT_EQ(run_at(dir, {"t.tbl"}, ". ").status, 1);
    ASSERT_EQ(run_at(dir, {"--restore", "1", "t.tbl"}, "").status, 0);
    // The whole report is equal, times included: they come from the marks of roll call 1 and not
    // from the moment of the restore, even with another roll call in between.
    EXPECT_EQ(run_at(dir, {"--report", "t.tbl"}, "").out, report.out);

    dir.write("other.tbl", "Z9 Zed\n");
    const testing::Run mismatch = run_at(dir, {"--report", "other.tbl"}, "");
    EXPECT_EQ(mismatch.status, 4);
    // The table is compared before anything is written, so a refusal leaves no part of a report on
    // the output.
    EXPECT_EQ(mismatch.out, "");
    EXPECT_EQ(mismatch.err, "Listing does not match the table.(tolvank.dat)\n");
}

}  // namespace
}  // namespace tolvank
