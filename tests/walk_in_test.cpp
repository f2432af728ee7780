// Walk-ins added with --add, by the built program in scratch directories: while no roll call
// runs and while two desks run on pseudo-terminals, each desk then marking the walk-in; the
// resume, restore, report and check that follow; every refusal leaving every file's bytes as
// they were; and a run cut at each step it takes, after which the same --add finishes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk_support.hpp"
#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::run_program;
using testing::ScratchDir;
using Files = std::map<std::string, std::string>;

constexpr const char* kGrownTable = "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n3C01 Nils\n";

// The marked table's roll call: 3A01 present, then left.
void take_first_roll_call(const ScratchDir& dir) {
    // The roll call has to come before any --add in a test, since the addition is made to the roll
    // call that the journal records last on the table. An ASSERT in this helper ends only the
    // helper, so a failure here is reported but the calling test goes on.
    dir.write("t.tbl", testing::kThreeEntries);
    // The keys find 3A01 by its ID in lower case, mark it present with + and leave with a dot and
    // a space. The listing's marks are then 100, and 1000 once a walk-in is added.
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {"3a01+. "}).status, 1);
}

// The add line of the journal, as normalized_journal() shows it.
std::string add_line(int roll_call, int entry, const std::string& id, const std::string& table, int entries,
                     const std::string& table_bytes) {
    // The fingerprint is taken over the whole table after the addition, so callers pass the grown
    // bytes and the grown count. For one walk-in on three entries that is entry 3 and 4 entries.
    // Fields that differ from run to run, such as the time and the process, are the fixed words
    // that the normalized journal puts in their place.
    return "T\tpid\t" + std::to_string(roll_call) + "\tadd\t" + std::to_string(entry) + "\t" + id + "\t\t\t" + table +
           "\t" + std::to_string(entries) + "\t" + testing::table_fingerprint(table_bytes) + "\t\t\t\tI" +
           std::to_string(roll_call) + "\tC\n";
}

// Follows one walk-in through each way of reading the files back. The steps build on each other:
// the mark made in the resume is what the report, the history and the restore are then expected to
// show.
TEST(WalkIn, AddedWhileNoRollCallRunsThenResumedRestoredReportedAndChecked) {
    ScratchDir dir;
    take_first_roll_call(dir);
    // Kept so that the journal can be compared as a whole afterwards: the old lines unchanged, and
    // exactly one add line behind them.
    const std::string journal_before = testing::normalized_journal(dir.read("tolvank.log"));

    const testing::Run added = run_program(dir, {"--add", "3C01", "Nils", "t.tbl"}, {});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "Added: [3C01]-[Nils] as entry 3 of roll call 1.\n");
    EXPECT_EQ(added.err, "");
    EXPECT_EQ(dir.read("t.tbl"), kGrownTable) << "one line of the table's own separator and line end";
    // The mark of 3A01 survives and the walk-in starts out absent, so 100 becomes 1000.
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("1000", kGrownTable));
    EXPECT_EQ(testing::normalized_journal(dir.read("tolvank.log")),
              journal_before + add_line(1, 3, "3C01", "t.tbl", 4, kGrownTable));

    // The grown table is the roll call's: a resume goes on with it, the walk-in searchable.
    const testing::Run resumed = run_program(dir, {"--resume", "t.tbl"}, {"3c+. "});
    EXPECT_EQ(resumed.status, 1) << resumed.err;
    // "3c" is enough to find the walk-in, as no other ID in the table contains it; + then answers
    // the question about it.
    EXPECT_NE(resumed.out.find("\tPRESENTt: [3C01]-[Nils]\n"), std::string::npos) << resumed.out;
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("1001", kGrownTable));
    const std::string journal = testing::normalized_journal(dir.read("tolvank.log"));
    EXPECT_NE(journal.find("\t1\tresume\t"), std::string::npos) << "the same roll call, not a new one:\n" << journal;
    EXPECT_NE(journal.find(testing::mark_line(1, 3, "3C01", 0, 1)), std::string::npos) << journal;

    const testing::Run report = run_program(dir, {"--report", "t.tbl"}, {});
    EXPECT_EQ(report.status, 0) << report.err;
    // The line end in front ties the match to the start of a row, so the 3 is the whole entry
    // number and not the tail of a longer one.
    EXPECT_NE(report.out.find("\r\n3,3C01,Nils,1,2"), std::string::npos) << report.out;

    const testing::Run history = run_program(dir, {"--history"}, {});
    // The two marks are 3A01 in the first run and 3C01 in the resume. The add line raises the
    // entries to 4 but does not count as a mark.
    EXPECT_NE(history.out.find(", t.tbl, 4 entries, 2 marks made, present 2, absent 2;"), std::string::npos)
        << history.out;

    // Another roll call, then roll call 1 restored on the grown table, its walk-in's mark with it.
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {". "}).status, 1);
    // Roll call 2 ended without a mark, so the 1001 expected in the listing has to come from roll
    // call 1, with its first mark made before the table grew and its last one after.
    const testing::Run restored = run_program(dir, {"--restore", "1", "t.tbl"}, {});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("1001", kGrownTable));

    const testing::Run checked = run_program(dir, {"--check", "t.tbl"}, {});
    EXPECT_EQ(checked.status, 0) << checked.out;
}

// To a pipe the walk-in's ID and name are told by their bytes, as the table takes them.
TEST(WalkIn, AddedIsToldByTheBytesOfTheIdAndName) {
    ScratchDir dir;
    take_first_roll_call(dir);
    // The name holds one high byte that is not UTF-8 on its own. The escape ends by itself before
    // the r, which is no hexadecimal digit, so the literal needs no split.
    const testing::Run added = run_program(dir, {"--add", "3C01", "Bj\xF6rn", "t.tbl"}, {});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "Added: [3C01]-[Bj\xF6rn] as entry 3 of roll call 1.\n");
    EXPECT_NE(dir.read("t.tbl").find("3C01 Bj\xF6rn\n"), std::string::npos) << dir.read("t.tbl");
}

// For each table the whole file is compared, so a changed byte in an old line fails as surely as a
// wrong new line.
TEST(WalkIn, KeepsTheTablesLineEndsAndEndsAnUnendedLastLine) {
    struct Case {
        const char* table;
        const char* grown;
    };
    // The first table hands on its tab and its CR LF. The second has no end on its last line,
    // which must be ended before the new line or the two would run together. In the third the
    // lines separate ID and name differently, two spaces and one, and the new line is expected
    // with a tab.
    const Case cases[] = {
        {"3A01\tAnna\r\n3A02\tBjorn\r\n", "3A01\tAnna\r\n3A02\tBjorn\r\n3C01\tNils\r\n"},
        {"3A01 Anna\n3A02 Bjorn", "3A01 Anna\n3A02 Bjorn\n3C01 Nils\n"},
        {"3A01  Anna\n3A02 Bjorn\n", "3A01  Anna\n3A02 Bjorn\n3C01\tNils\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ScratchDir dir;
        dir.write("t.tbl", c.table);
        // Entry 1 is marked here, so the listing reads 010, then 010 with the walk-in absent would
        // be four digits for three entries; with two entries it is 01 before the addition and 010
        // after it.
        ASSERT_EQ(run_program(dir, {"t.tbl"}, {"3a02+. "}).status, 1);
        const testing::Run added = run_program(dir, {"--add", "3C01", "Nils", "t.tbl"}, {});
        EXPECT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(dir.read("t.tbl"), c.grown);
        EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("010", c.grown));
        const testing::Run resumed = run_program(dir, {"--resume", "t.tbl"}, {"3c01+. "});
        EXPECT_EQ(resumed.status, 1) << resumed.err;
        EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("011", c.grown));
    }
}

// Each case runs in a directory of its own, so no refusal can lean on what an earlier one left
// behind. The statuses expected are 4 for an addition refused, 3 for a file that can not be opened
// and 2 for a wrong command line.
TEST(WalkIn, EveryRefusalSaysWhyAndChangesNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
        // Only the cases about a changed table set this; the others keep the table that the roll
        // call was taken on.
        const char* table = testing::kThreeEntries;  // the table at the --add, after the roll call on kThreeEntries
    };
    // The expected text also fixes which reason is told where more than one could be. The tables
    // ending in a blank line or a Ctrl-Z differ from the roll call's bytes too, yet the message
    // names the table's rules.
    const Case cases[] = {
        {"a space in the name",
         {"--add", "3C01", "Nils Berg"},
         4,
         "An ID and a name are one word each, without whitespace: join the words with _.(Nils Berg)\n"},
        {"a tab in the ID",
         {"--add", "3C\t01", "Nils"},
         4,
         "An ID and a name are one word each, without whitespace: join the words with _.(3C\t01)\n"},
        {"an empty ID",
         {"--add", "", "Nils"},
         4,
         "An ID and a name are one word each, without whitespace: join the words with _.()\n"},
        {"the ID there, letter case aside",
         {"--add", "3a02", "Nils"},
         4,
         "The ID is in the table already, as [3A02]-[Bjorn] on line 2.(t.tbl)\n"},
        {"an ID inside another",
         {"--add", "3A0", "Nils"},
         4,
         "The addition is refused: the table would have these findings.\n"
         "t.tbl:4: \"3A0\" can never be the only match: every text that finds it also finds \"3A01\" on line 1; make "
         "no ID a part of another (IDs of one length never are)\n"},
        {"another ID inside it",
         {"--add", "X3B01", "Nils"},
         4,
         "The addition is refused: the table would have these findings.\n"
         "t.tbl:3: \"3B01\" can never be the only match: every text that finds it also finds \"X3B01\" on line 4; make "
         "no ID a part of another (IDs of one length never are)\n"},
        {"a control byte",
         {"--add", "3C01", "Ni\x1bls"},
         4,
         "The addition is refused: the table would have these findings.\n"
         "t.tbl:4: control bytes in the name \"Ni^[ls\": an escape sequence that a terminal acts on; take them out "
         "of the table\n"},
        {"a table edited since",
         {"--add", "3C01", "Nils"},
         4,
         "The table is not the one of roll call 1.(t.tbl)\n",
         "3A01 Anna\n3A02 Bjorn\n3B01 Cecilie\n"},
        {"a table that ends in a blank line",
         {"--add", "3C01", "Nils"},
         4,
         "The table's rules would not read the line as that entry.(t.tbl)\n",
         "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n\n"},
        {"a table that ends in a Ctrl-Z",
         {"--add", "3C01", "Nils"},
         4,
         "The table's rules would not read the line as that entry.(t.tbl)\n",
         "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n\x1a"},
        {"another table",
         {"--add", "3C01", "Nils", "other.tbl"},
         4,
         "The table is not the one of roll call 1.(other.tbl)\n"},
        {"a missing table", {"--add", "3C01", "Nils", "none.tbl"}, 3, "File can not open.(none.tbl)\n"},
        {"no name", {"--add", "3C01"}, 2, "Missing the name after the ID.(3C01)\nUsage: tolvank <filename>\n"},
        {"nothing", {"--add"}, 2, "Missing the ID and the name after --add.\nUsage: tolvank <filename>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        take_first_roll_call(dir);
        // Written after the roll call, so that the journal holds the fingerprint of the table
        // before the edit.
        dir.write("t.tbl", c.table);
        dir.write("other.tbl", "1 One\n2 Two\n");
        std::vector<std::string> args = c.args;
        // Three arguments are --add, an ID and a name, which still lack a table. Cases with four
        // name their own table, and those with one or two must stay short, as the missing words
        // are what they test.
        if (args.size() == 3) {
            args.push_back("t.tbl");
        }
        // Taken after both tables are written, so that any difference later is the work of the
        // --add alone.
        const Files before = testing::files_in(dir);
        const testing::Run run = run_program(dir, args, {});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(testing::files_in(dir), before);
    }
}

// The same command is refused twice for different reasons: first because no roll call is recorded,
// even though the table is full, then because of the full table.
TEST(WalkIn, RefusedOnAFullTableAndWithoutARollCall) {
    ScratchDir dir;
    std::string full;
    // The IDs run from P100000 to P132766, all of one length, so none is a part of another. Q1
    // neither lies inside one nor contains one, which leaves the size as the only reason to refuse
    // it.
    for (int person = 0; person < 32767; ++person) {
        full += "P" + std::to_string(100000 + person) + " N\n";
    }
    dir.write("t.tbl", full);
    // Holds the state before any journal is written by a roll call, so an --add that created one
    // while refusing would show up in the comparison.
    const Files none = testing::files_in(dir);
    const testing::Run unrecorded = run_program(dir, {"--add", "Q1", "Nils", "t.tbl"}, {});
    EXPECT_EQ(unrecorded.status, 3);
    EXPECT_EQ(unrecorded.err, "No roll call recorded.(tolvank.log)\n");
    EXPECT_EQ(testing::files_in(dir), none);

    ASSERT_EQ(run_program(dir, {"t.tbl"}, {". "}).status, 1);
    const Files before = testing::files_in(dir);
    const testing::Run run = run_program(dir, {"--add", "Q1", "Nils", "t.tbl"}, {});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "The table holds 32767 entries, the most there can be.(t.tbl)\n");
    EXPECT_EQ(testing::files_in(dir), before);
}

// Both desks stay open while the table grows under them, and the order of the answers matters:
// each desk must show what the other has just marked.
TEST(WalkIn, TwoDesksRunningEachSeeTheWalkInAtTheirNextKeyAndMarkIt) {
    ScratchDir dir;
    dir.write("c.tbl", testing::class_table());
    testing::Desk first(dir, {"c.tbl"});
    // The prompt is awaited before the second desk starts, since --join needs a roll call that is
    // already running.
    ASSERT_TRUE(first.pty.shows("Input->"));
    testing::Desk second(dir, {"--join", "c.tbl"});
    ASSERT_TRUE(second.pty.shows("Input->"));
    ASSERT_TRUE(first.answers(testing::id_of(2) + "+", "\tPRESENTt: [3A02]-[" + testing::name_of(2) + "]"));

    const testing::Run added = run_program(dir, {"--add", "4B01", "Nils", "c.tbl"}, {});
    ASSERT_EQ(added.status, 0) << added.err;
    // The class table has 20 entries, 0 to 19, so the first walk-in is entry 20 and the second,
    // further down, entry 21.
    EXPECT_EQ(added.out, "Added: [4B01]-[Nils] as entry 20 of roll call 1.\n");

    // "4" alone finds 3A04, 3A14 and the walk-in; "4b" the walk-in alone, and asks.
    EXPECT_TRUE(first.answers("4", "MATCH(4): [4B01]-[Nils] 0"));
    EXPECT_TRUE(first.answers("b", "MATCH(4b): [4B01]-[Nils] 0"));
    EXPECT_TRUE(first.answers("+", "\tPRESENTt: [4B01]-[Nils]"));
    // The 1 at the end is the mark that the first desk made just before. This desk then takes it
    // back, and the first desk sees 0 at its next search.
    EXPECT_TRUE(second.answers("4b", "MATCH(4b): [4B01]-[Nils] 1"));
    EXPECT_TRUE(second.answers("-", "\tABSENT: [4B01]-[Nils]"));
    EXPECT_TRUE(first.answers("4b", "MATCH(4b): [4B01]-[Nils] 0"));
    // Closes the open question without marking, so that the desk is back at its prompt and the
    // mark stays 0.
    EXPECT_TRUE(first.answers(" ", "--- Cancel ---"));
    // A desk that joins now loads the grown table and goes on with the same roll call.
    testing::Desk third(dir, {"--join", "c.tbl"});
    ASSERT_TRUE(third.pty.shows("Input->"));
    EXPECT_TRUE(third.answers("4b", "MATCH(4b): [4B01]-[Nils] 0"));
    EXPECT_TRUE(third.answers(" ", "--- Cancel ---"));
    EXPECT_EQ(third.quit(), 1);
    // A second walk-in while both run, marked at the desk that joined.
    ASSERT_EQ(run_program(dir, {"--add", "4B02", "Olle", "c.tbl"}, {}).status, 0);
    // The whole ID is typed, because "4b" now finds both walk-ins and would not single one out.
    EXPECT_TRUE(second.answers("4b02", "MATCH(4b02): [4B02]-[Olle] 0"));
    EXPECT_TRUE(second.answers("+", "\tPRESENTt: [4B02]-[Olle]"));
    EXPECT_EQ(first.quit(), 1);
    EXPECT_EQ(second.quit(), 1);

    std::string table = testing::class_table() + "4B01 Nils\n4B02 Olle\n";
    EXPECT_EQ(dir.read("c.tbl"), table);
    // Of 22 entries, 1 is 3A02 and 21 is 4B02. Entry 20 stays 0 because the second desk marked it
    // absent last. The resume below sets it, which gives the 3 present and 19 absent of the
    // totals.
    std::string marks(22, '0');
    marks[1] = '1';
    marks[21] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of(marks, table));
    const testing::Run report = run_program(dir, {"--report", "c.tbl"}, {});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("\r\n20,4B01,Nils,0,"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("\r\n21,4B02,Olle,1,"), std::string::npos) << report.out;
    const testing::Run resumed = run_program(dir, {"--resume", "c.tbl"}, {"4b01+. "});  // the question opens at "4b01"
    EXPECT_EQ(resumed.status, 1) << resumed.err;
    marks[20] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of(marks, table));
    EXPECT_EQ(resumed.err, testing::totals(3, 19));
}

// The --add cut with `fault` at its call `at` (0: only counted), in a directory after a roll
// call; the number of calls it counted.
long cut_addition(const ScratchDir& dir, const std::string& fault, long at, const ScratchDir& tallies) {
    // The tally lies in a separate directory, so that counting adds no file to the one whose
    // contents are tested.
    const testing::Run run = run_program(dir, {"--add", "3C01", "Nils", "t.tbl"},
                                         {.keys = "",
                                          .env = testing::fault_environment(fault, at, tallies.path / "tally"),
                                          .program = testing::dynamic_program_path()});
    // Only the run without a fault must succeed. A cut run may end by a signal or with an error
    // status, so its outcome is judged by the files it leaves.
    if (at == 0) {
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // A tally without digits gives 0, which the caller's demand for at least 6 calls turns into a
    // failure instead of a loop that tests nothing.
    return std::strtol(tallies.read("tally").c_str(), nullptr, 10);
}

// A first run only counts the calls; then each kind of fault is tried at each of them, in a fresh
// directory. The rule tested is that an addition cut anywhere can be completed by repeating the
// same command.
TEST(WalkIn, CutAtEveryStepLeavesWholeFilesAndTheSameAddFinishesIt) {
    ScratchDir tallies;
    long calls = 0;
    {
        ScratchDir dir;
        take_first_roll_call(dir);
        calls = cut_addition(dir, "kill", 0, tallies);
    }
    // Three files, each with a write and a flush, make the 6.
    ASSERT_GE(calls, 6) << "the table, the listing and the journal, each written and flushed";
    for (const char* fault : {"kill", "ENOSPC", "SIGTERM"}) {
        for (long at = 1; at <= calls; ++at) {
            SCOPED_TRACE(std::string(fault) + " at call " + std::to_string(at));
            ScratchDir dir;
            take_first_roll_call(dir);
            const std::string journal_before = testing::normalized_journal(dir.read("tolvank.log"));
            const std::string journal_added = journal_before + add_line(1, 3, "3C01", "t.tbl", 4, kGrownTable);
            cut_addition(dir, fault, at, tallies);
            // Whole lines only, in the order table, listing, journal.
            const std::string table = dir.read("t.tbl");
            const std::string listing = dir.read("tolvank.dat");
            const std::string journal = testing::normalized_journal(dir.read("tolvank.log"));
            EXPECT_TRUE(table == testing::kThreeEntries || table == kGrownTable) << table;
            // The new listing may exist only beside the grown table, and in the next check the new
            // journal line only beside the new listing. That leaves four states: nothing done,
            // table alone, table and listing, or all three.
            EXPECT_TRUE(listing == testing::listing_of("100") ||
                        (table == kGrownTable && listing == testing::listing_of("1000", kGrownTable)))
                << listing;
            EXPECT_TRUE(journal == journal_before ||
                        (journal == journal_added && listing == testing::listing_of("1000", kGrownTable)))
                << journal;
            // On a full disk the program is still running and can take its changes back, so
            // without an add line both files must be as before. A killed run has no such chance,
            // and for it the grown table may remain.
            if (std::string(fault) == "ENOSPC" && journal == journal_before) {
                EXPECT_EQ(table, testing::kThreeEntries) << "a failed addition undone";
                EXPECT_EQ(listing, testing::listing_of("100"));
            }
            // The same addition again finishes it, or finds it done.
            const testing::Run again = run_program(dir, {"--add", "3C01", "Nils", "t.tbl"}, {});
            // The add line is the last step, so its presence decides what the repeat finds. With
            // it the addition is complete and the ID is refused as already there; without it the
            // repeat finishes the work and reports it as new.
            if (journal == journal_added) {
                EXPECT_EQ(again.status, 4);
                EXPECT_EQ(again.err, "The ID is in the table already, as [3C01]-[Nils] on line 4.(t.tbl)\n");
            } else {
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_EQ(again.out, "Added: [3C01]-[Nils] as entry 3 of roll call 1.\n");
            }
            EXPECT_EQ(dir.read("t.tbl"), kGrownTable);
            EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("1000", kGrownTable));
            // Comparing the whole journal also proves that the repeat left exactly one add line,
            // not two.
            EXPECT_EQ(testing::normalized_journal(dir.read("tolvank.log")), journal_added);
            const testing::Run resumed = run_program(dir, {"--resume", "t.tbl"}, {"3c+. "});
            EXPECT_EQ(resumed.status, 1) << resumed.err;
            EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("1001", kGrownTable));
        }
    }
}

// The desks' mark lock, held by this test's own open file description of the journal, as a
// desk holds it while it records a mark; let go when the description is closed.
int hold_mark_lock(const ScratchDir& dir) {
    // The journal must exist already, as nothing here creates it. Writing access is needed for a
    // write lock. Closing on exec matters because a launched program that inherited the
    // description would keep the lock alive after the test closes its own descriptor.
    const int fd = open((dir.path / "tolvank.log").c_str(), O_RDWR | O_CLOEXEC);
    // Cleared to zero because an open file description lock requires the process field to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // One byte is enough to exclude others, and a lock may lie beyond the end of a file, so the
    // journal's contents play no part.
    lock.l_start = 8192;
    lock.l_len = 1;
    // This form of the call does not wait: if the byte were locked by someone else it would fail
    // at once. The caller owns the descriptor returned and frees the lock by closing it.
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    return fd;
}

// An --add started while the test holds the mark lock, its standard error in `err`.
struct WaitingAddition {
    explicit WaitingAddition(const ScratchDir& dir)
        : pipe(testing::open_pipe()),
          program(testing::Launch{.dir = dir.path, .args = {"--add", "3C01", "Nils", "t.tbl"}, .err = pipe.write}) {
        // The program has its own copy of the writing end by now. Were this one kept open, the
        // reading end would never come to its end of file.
        close(pipe.write);
    }
    ~WaitingAddition() {
        close(pipe.read);
    }
    // A copy would close the same descriptor a second time.
    WaitingAddition(const WaitingAddition&) = delete;
    WaitingAddition& operator=(const WaitingAddition&) = delete;
    // True once standard error holds `wanted`, within `limit`.
    bool says(const std::string& wanted, std::chrono::milliseconds limit) {
        // Text read earlier counts as well, since it is gathered in err and never cleared. Reading
        // in steps of at most 100 ms lets the limit be checked between them.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (err.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < until) {
            testing::read_some(pipe.read, err, std::chrono::milliseconds(100));
        }
        return err.find(wanted) != std::string::npos;
    }
    // Has to stand before the program: members are initialised in the order they are declared, and
    // the launch uses the pipe's writing end.
    testing::Pipe pipe;
    testing::Program program;
    std::string err;
};

constexpr const char* kWaits = "A desk is marking or a roll call is starting: the addition waits.\n";

TEST(WalkIn, WaitsForADeskThatIsMarkingSaysSoAndGoesOnOnceItHasMarked) {
    ScratchDir dir;
    take_first_roll_call(dir);
    const Files before = testing::files_in(dir);
    const int lock = hold_mark_lock(dir);
    WaitingAddition addition(dir);
    // Seeing the message first proves that the addition has reached its wait, so the unchanged
    // files below mean that it holds back and not merely that it has not started.
    EXPECT_TRUE(addition.says(kWaits, std::chrono::seconds(5))) << addition.err;
    EXPECT_FALSE(addition.program.has_ended());
    EXPECT_EQ(testing::files_in(dir), before) << "nothing written while a desk holds the marks";
    // This is the only descriptor of that description, so closing it frees the lock and the
    // addition can go on.
    close(lock);
    EXPECT_EQ(testing::exit_code(addition.program.wait(std::chrono::seconds(5))), 0);
    EXPECT_EQ(dir.read("t.tbl"), kGrownTable);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("1000", kGrownTable));
}

TEST(WalkIn, AWaitEndsAtAnEndSignalOrAfterTenSecondsAndChangesNothing) {
    ScratchDir dir;
    take_first_roll_call(dir);
    const Files before = testing::files_in(dir);
    // Held across both blocks, so that neither addition can get the lock and each wait must end
    // for its own reason.
    const int lock = hold_mark_lock(dir);
    {
        WaitingAddition addition(dir);
        ASSERT_TRUE(addition.says(kWaits, std::chrono::seconds(5))) << addition.err;
        addition.program.signal(SIGTERM);
        const std::optional<int> ended = addition.program.wait(std::chrono::seconds(5));
        // The result is empty if the program did not end in time, so this has to hold before it is
        // read below.
        ASSERT_TRUE(ended.has_value());
        // The program must die of the signal itself, which its parent can tell apart from an
        // ordinary exit with a status.
        EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM);
        EXPECT_EQ(testing::files_in(dir), before);
    }
    {
        // Taken before the launch, so that the time measured covers the whole wait and can not
        // fall short of the ten seconds because of a late start of the clock.
        const auto since = std::chrono::steady_clock::now();
        WaitingAddition addition(dir);
        EXPECT_TRUE(addition.says("The roll call stayed busy for ten seconds, nothing added.(tolvank.log)\n",
                                  std::chrono::seconds(30)))
            << addition.err;
        EXPECT_EQ(testing::exit_code(addition.program.wait(std::chrono::seconds(5))), 4);
        EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::seconds(10));
        // An exact comparison, so the notice about waiting must appear once and not at each new
        // try for the lock.
        EXPECT_EQ(addition.err,
                  std::string(kWaits) + "The roll call stayed busy for ten seconds, nothing added.(tolvank.log)\n");
        EXPECT_EQ(testing::files_in(dir), before);
    }
    close(lock);
}

}  // namespace
}  // namespace tolvank
