// What a mark costs, and what a desk's look at the other desks' marks costs, as the table
// grows: two desks on one roll call in a scratch directory, each marking in turn while the
// other looks, timed by the thread's processor time at 1,000 and 32,767 entries. Reading
// the listing again at a look, or anything else that grows with the table, makes the
// larger table's marks tens of times dearer; the bound leaves room for a busy machine.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/rules.hpp"
#include "store/attendance.hpp"
#include "store/places.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string table_of(std::size_t entries) {
    std::string table;
    for (std::size_t entry = 0; entry < entries; ++entry) {
        table += "I" + std::to_string(100000 + entry) + " Name" + std::to_string(entry) + "\n";
    }
    return table;
}

// One desk: its roster and its roll call on the disk.
struct TestDesk {
    Roster roster;
    Attendance attendance;
};

// The desk that starts the roll call in the current directory.
void start_desk(TestDesk& desk) {
    const Directory directory = look_at_current_directory();
    ASSERT_EQ(lock_for_start(desk.attendance.desks, directory), Lock::held);
    desk.attendance.listing = listing_at(kListingName, false);
    desk.attendance.journal = open_journal();
    desk.attendance.journal.desk = "first";
    ASSERT_TRUE(start_journal(desk.attendance.journal, JournalEvent::started, "t.tbl", desk.roster, 1));
    ASSERT_TRUE(start_listing(desk.attendance.listing, desk.roster));
    open_for_desks(desk.attendance.desks, true);
    note_marks_seen(desk.attendance);
}

// A desk that joins it.
void join_desk(TestDesk& desk) {
    ASSERT_EQ(try_to_join(desk.attendance.desks, look_at_current_directory()), Join::joined);
    const int fd = open_shared_listing(kListingName, desk.roster);
    ASSERT_GE(fd, 0);
    desk.attendance.listing = shared_listing(fd, kListingName);
    desk.attendance.listing.roster = &desk.roster;
    desk.attendance.journal = open_journal();
    desk.attendance.journal.desk = "second";
    ASSERT_TRUE(start_journal(desk.attendance.journal, JournalEvent::joined, "t.tbl", desk.roster, 1));
    ASSERT_TRUE(bring_listing_up(desk.attendance, desk.roster));
    note_marks_seen(desk.attendance);
}

// Processor seconds of the marks and of the other desk's looks after them.
struct Costs {
    double marks = 0;
    double looks = 0;
};

// `marks` marks, the desks taking turns, each followed by the other desk's look and the
// marking desk's own (the key after a mark). The looking desk must then show the mark.
Costs mark_in_turns(TestDesk (&desks)[2], int marks) {
    Costs costs;
    const std::size_t entries = entry_count(desks[0].roster);
    for (int i = 0; i < marks && !::testing::Test::HasFailure(); ++i) {
        TestDesk& marking = desks[i % 2];
        TestDesk& looking = desks[1 - i % 2];
        const std::size_t entry = static_cast<std::size_t>(i) * 7919 % entries;
        const double before_mark = thread_seconds();
        EXPECT_TRUE(hold_for_answer(marking.attendance, marking.roster, entry));
        marking.roster.marks[entry] = marking.roster.marks[entry] == 1 ? 0 : 1;
        const RecordedMark recorded = record_answer(marking.attendance, marking.roster, &entry);
        look_at_marks(marking.attendance, marking.roster);
        const double before_look = thread_seconds();
        look_at_marks(looking.attendance, looking.roster);
        const double after_look = thread_seconds();
        costs.marks += before_look - before_mark;
        costs.looks += after_look - before_look;
        EXPECT_TRUE(recorded.on_record && recorded.listed) << "mark " << i;
        EXPECT_EQ(looking.roster.marks[entry], marking.roster.marks[entry])
            << "mark " << i << " seen at the other desk";
    }
    return costs;
}

// The least of three rounds of marks, the desks on a table of `entries`; both desks' marks
// must agree with each other and with the listing at the end.
Costs least_costs(std::size_t entries) {
    testing::ScratchDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    TestDesk desks[2];
    desks[0].roster = testing::roster_of(table_of(entries));
    desks[1].roster = testing::roster_of(table_of(entries));
    Costs least{1e9, 1e9};
    start_desk(desks[0]);
    join_desk(desks[1]);
    for (int round = 0; round < 3 && !::testing::Test::HasFailure(); ++round) {
        const Costs costs = mark_in_turns(desks, 60);
        least.marks = std::min(least.marks, costs.marks);
        least.looks = std::min(least.looks, costs.looks);
    }
    EXPECT_EQ(desks[0].roster.marks, desks[1].roster.marks);
    const std::vector<std::uint8_t> marks = desks[0].roster.marks;
    for (TestDesk& desk : desks) {
        const EndedAttendance ended = end_attendance(desk.attendance, desk.roster);
        EXPECT_TRUE(ended.listing_written && ended.journaled);
        EXPECT_EQ(desk.roster.marks, marks) << "the totals' marks";
    }
    std::filesystem::current_path(before);
    return least;
}

TEST(MarkCost, AMarkAndTheOtherDesksLookCostNoMoreOnTheLargestTable) {
    const Costs small = least_costs(1000);
    const Costs large = least_costs(kMaxEntries);
    ASSERT_FALSE(HasFailure());
    // Constant costs give a ratio near 1; one reading of the listing per mark gives 20 or more.
    EXPECT_LT(large.marks, 4 * small.marks + 0.002) << small.marks << " s against " << large.marks << " s";
    EXPECT_LT(large.looks, 4 * small.looks + 0.002) << small.looks << " s against " << large.looks << " s";
}

}  // namespace
}  // namespace tolvank
