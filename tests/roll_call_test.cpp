// The key loop of the roll call with keys from a string and no console: the same dialogue
// the built program prints, marks recorded before they are confirmed, and the listing's
// first failure shown at once, in its place in the dialogue.
#include "program/roll_call.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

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

TEST(TakeRollCall, EveryDialogueCase) {
    for (const testing::DialogueCase& d : testing::dialogue_cases()) {
        SCOPED_TRACE(d.what);
        Roster roster = testing::roster_of(d.table);
        KeyString keys{d.keys};
        Listing no_listing;
        Capture out;
        Journal no_journal;
        take_roll_call(roster, key_source_of(keys), out.stream, no_listing, no_journal);
        EXPECT_EQ(out.take(), d.out);
        EXPECT_EQ(marks_of(roster), d.marks);
    }
}

// The first failure before its confirmation, then each later mark that is not on the disk
// says so after its own.
TEST(TakeRollCall, TheListingsFirstFailureShowsOnceBeforeTheConfirmation) {
    const testing::CaughtErrors screen;
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    Listing listing;
    listing.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(listing.fd, 0);
    listing.roster = &roster;
    KeyString keys{"a+b+"};
    Journal no_journal;
    take_roll_call(roster, key_source_of(keys), screen.dialogue, listing, no_journal);
    const std::string ann = "Input->\n---<a>---\nMATCH(a): [A1]-[Ann] 0\n"s + testing::kDialoguePrompt;
    const std::string bob = "Input->\n---<b>---\nMATCH(b): [B2]-[Bob] 0\n"s + testing::kDialoguePrompt;
    EXPECT_EQ(screen.take(), ann + "File can not write.(tolvank.dat)\n\tPRESENTt: [A1]-[Ann]\n" + bob +
                                 "\tPRESENTt: [B2]-[Bob]\nMark not yet on the disk.(tolvank.dat)\nInput->\n");
    EXPECT_TRUE(listing.failed);
    EXPECT_EQ(marks_of(roster), "110") << "the roll call goes on";
    close(listing.fd);
}

TEST(RollCall, AListingThatCannotBeWrittenAtTheStartIsReportedThenAndAtTheEnd) {
    const testing::CaughtErrors errors;  // standard error alone: the dialogue goes to its own stream
    Roster roster = testing::roster_of(testing::kThreeEntries);
    const int keys_fd = memfd_create("keys", 0);
    ASSERT_EQ(write(keys_fd, "b+. ", 4), 4);
    lseek(keys_fd, 0, SEEK_SET);
    Console keys = open_console(keys_fd, nullptr);
    Capture out;
    Listing listing;
    listing.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    Journal no_journal;
    const int status = roll_call(roster, listing, keys, out.stream, DeskLock{}, no_journal);
    EXPECT_EQ(status, kExitFault);
    EXPECT_EQ(out.take(), "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + testing::kDialoguePrompt +
                              "\tPRESENTt: [3B01]-[Cecilia]\nInput->\nQuit? (Y=SPC)\n");
    const std::string message = "File can not write.(tolvank.dat)\n";
    EXPECT_EQ(errors.take(), message + "Mark not yet on the disk.(tolvank.dat)\n" +
                                 "\nPresent: 1[persons]\nAbsent : 2[persons]\n" + message)
        << "once as it happened, after the mark that is not on the disk, and again after the totals";
    close(keys_fd);
}

}  // namespace
}  // namespace tolvank
