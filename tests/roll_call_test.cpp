// The key loop of the roll call with keys from a string and the roll call's disk kept in
// memory: the same dialogue the built program prints, every answer about an entry held and
// recorded as one step, the failures the record reports shown in their place, and a wait
// for another desk told and given up.
#include "program/roll_call.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dialogue_cases.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::Capture;
using testing::KeyString;

std::string marks_of(const Roster& roster) {
    std::string marks;
    for (const std::uint8_t mark : roster.marks) {
        marks += mark == 1 ? '1' : '0';
    }
    return marks;
}

// The roll call's disk as the loop sees it, in memory: another desk's marks appear at the
// next look, the next holds may be refused as another desk's, and each record says what a
// test wants it to.
struct BookInMemory {
    std::vector<std::pair<std::size_t, std::uint8_t>> others_marks;  // set by another desk, seen at a look
    int refused_holds = 0;                                           // holds another desk has before this one's
    std::vector<RecordedMark> records;                               // what the records say, in turn
    std::vector<std::size_t> recorded;                               // the entries recorded, in order
    bool holding = false;
    int unbalanced = 0;  // a hold without its record, or a record without its hold
};

MarkBook book_of(BookInMemory& memory) {
    MarkBook book;
    book.book = &memory;
    book.look = [](void* at, Roster& roster) {
        auto& m = *static_cast<BookInMemory*>(at);
        for (const auto& [entry, mark] : m.others_marks) {
            roster.marks[entry] = mark;
        }
        m.others_marks.clear();
        return false;
    };
    book.hold = [](void* at, Roster& roster, std::size_t /*entry*/) {
        auto& m = *static_cast<BookInMemory*>(at);
        if (m.refused_holds > 0) {
            --m.refused_holds;
            return false;
        }
        m.unbalanced += m.holding ? 1 : 0;
        m.holding = true;
        static_cast<void>(roster);
        return true;
    };
    book.record = [](void* at, const Roster& /*roster*/, const std::size_t* marked) {
        auto& m = *static_cast<BookInMemory*>(at);
        m.unbalanced += m.holding ? 0 : 1;
        m.holding = false;
        if (marked == nullptr) {
            return RecordedMark{};
        }
        m.recorded.push_back(*marked);
        if (m.records.empty()) {
            return RecordedMark{};
        }
        const RecordedMark next = m.records.front();
        m.records.erase(m.records.begin());
        return next;
    };
    return book;
}

// The dialogue's plain bytes on `out`, as a file gets them.
View plain_view(std::FILE* out) {
    View view;
    view.out = out;
    return view;
}

TEST(TakeRollCall, EveryDialogueCase) {
    for (const testing::DialogueCase& d : testing::dialogue_cases()) {
        SCOPED_TRACE(d.what);
        Roster roster = testing::roster_of(d.table);
        KeyString keys{d.keys};
        Capture out;
        BookInMemory memory;
        {
            View view = plain_view(out.stream);
            take_roll_call(roster, key_source_of(keys), view, book_of(memory));
        }
        EXPECT_EQ(out.take(), d.out);
        EXPECT_EQ(marks_of(roster), d.marks);
        EXPECT_EQ(memory.unbalanced, 0) << "every hold ends in one record";
        EXPECT_FALSE(memory.holding);
    }
}

// What the record says shows in its place: a first failure before the confirmation, a
// listing still behind after it.
TEST(TakeRollCall, TheRecordsFailuresShowBeforeAndAfterTheConfirmation) {
    const testing::CaughtErrors screen;
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    KeyString keys{"a+b+c+"};
    BookInMemory memory;
    RecordedMark first_failure;
    first_failure.listed = false;
    first_failure.listing_failed_first = true;
    RecordedMark still_behind;
    still_behind.listed = false;
    still_behind.listing_still_behind = true;
    RecordedMark journal_failure;
    journal_failure.on_record = false;
    journal_failure.journal_failed_first = true;
    memory.records = {first_failure, still_behind, journal_failure};
    {
        View view = plain_view(screen.dialogue);
        take_roll_call(roster, key_source_of(keys), view, book_of(memory));
    }
    const auto asked = [](const char* id, const char* name, const char* text) {
        return "Input->\n---<"s + text + ">---\nMATCH(" + text + "): [" + id + "]-[" + name + "] 0\n" +
               testing::kDialoguePrompt;
    };
    EXPECT_EQ(
        screen.take(),
        asked("A1", "Ann", "a") + "File can not write.(tolvank.dat)\n\tPRESENTt: [A1]-[Ann]\n" +
            asked("B2", "Bob", "b") + "\tPRESENTt: [B2]-[Bob]\nMark not yet on the disk.(tolvank.dat)\n" +
            asked("C3", "Cid", "c") +
            "File can not write.(tolvank.log)\n\tPRESENTt: [C3]-[Cid]\nMark not on record.(tolvank.log)\nInput->\n");
    EXPECT_EQ(memory.recorded, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(marks_of(roster), "111") << "the roll call goes on";
}

// Another desk's mark is seen at the next key, so the question about that person asks
// whether they really are present again.
TEST(TakeRollCall, AnotherDesksMarkIsSeenAtTheNextKey) {
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\n");
    KeyString keys{"a+"};
    BookInMemory memory;
    memory.others_marks = {{0, 1}};
    Capture out;
    {
        View view = plain_view(out.stream);
        take_roll_call(roster, key_source_of(keys), view, book_of(memory));
    }
    EXPECT_EQ(out.take(), "Input->\n---<a>---\nMATCH(a): [A1]-[Ann] 1\n"s + testing::kDialoguePrompt +
                              "\t---- Already [Present], really? (Y='+')\n--- Cancel ---\nInput->\n");
    EXPECT_TRUE(memory.recorded.empty());
}

// A hold refused by another desk is waited for: with keys that no person types (no
// key_within) the wait takes no key and the answer is made once the hold comes; the end of
// the keys met while waiting gives the question up as a cancel.
TEST(TakeRollCall, AnAnswerWaitsForAnotherDesksHold) {
    {
        Roster roster = testing::roster_of("A1 Ann\nB2 Bob\n");
        KeyString keys{"a+"};
        BookInMemory memory;
        memory.refused_holds = 3;
        Capture out;
        {
            View view = plain_view(out.stream);
            take_roll_call(roster, key_source_of(keys), view, book_of(memory));
        }
        EXPECT_EQ(out.take(), "Input->\n---<a>---\nMATCH(a): [A1]-[Ann] 0\n"s + testing::kDialoguePrompt +
                                  "\tPRESENTt: [A1]-[Ann]\nInput->\n");
        EXPECT_EQ(memory.recorded, std::vector<std::size_t>{0});
    }
    struct Ended {
        KeyString keys{"a+"};
    } ended;
    KeySource source = key_source_of(ended.keys);
    source.key_within = [](void* /*reader*/, int /*timeout_ms*/) { return kEndOfKeys; };
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\n");
    BookInMemory memory;
    memory.refused_holds = 1000000;
    Capture out;
    {
        View view = plain_view(out.stream);
        take_roll_call(roster, source, view, book_of(memory));
    }
    EXPECT_EQ(out.take(),
              "Input->\n---<a>---\nMATCH(a): [A1]-[Ann] 0\n"s + testing::kDialoguePrompt + "--- Cancel ---\nInput->\n");
    EXPECT_TRUE(memory.recorded.empty());
    EXPECT_EQ(marks_of(roster), "00");
}

TEST(RollCall, AListingThatCouldNotBeWrittenAtTheStartIsReportedAtTheMarkAndAtTheEnd) {
    const testing::CaughtErrors errors;  // standard error alone: the dialogue goes to its own stream
    Roster roster = testing::roster_of(testing::kThreeEntries);
    const int keys_fd = memfd_create("keys", 0);
    ASSERT_EQ(write(keys_fd, "b+. ", 4), 4);
    lseek(keys_fd, 0, SEEK_SET);
    Console keys = open_console(keys_fd, nullptr);
    Capture out;
    Attendance attendance;
    attendance.listing = listing_at("/dev/full", true);
    attendance.journal.fd = open("/dev/null", O_WRONLY | O_APPEND | O_CLOEXEC);  // takes every line
    attendance.journal.roll_call = 1;
    attendance.journal.identity = "0123456789abcdef";
    ASSERT_GE(attendance.listing.fd, 0);
    ASSERT_FALSE(start_listing(attendance.listing, roster));
    const int status = roll_call(roster, attendance, keys, out.stream);
    EXPECT_EQ(status, kExitFault);
    EXPECT_EQ(out.take(), "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + testing::kDialoguePrompt +
                              "\tPRESENTt: [3B01]-[Cecilia]\nInput->\nQuit? (Y=SPC)\n");
    const std::string message = "File can not write.(tolvank.dat)\n";
    EXPECT_EQ(errors.take(),
              "Mark not yet on the disk.(tolvank.dat)\n"s + "\nPresent: 1[persons]\nAbsent : 2[persons]\n" + message)
        << "after the mark that is not on the disk, and again after the totals";
    close(keys_fd);
}

}  // namespace
}  // namespace tolvank
