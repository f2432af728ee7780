// Several desks on one roll call, each a real process on a pseudo-terminal of its own:
// every desk sees every mark at once, a mark waits while another holds the mark lock, two
// desks marking one person never both get the plain confirmation, starts never slip in
// while desks run, and a desk that fails or is killed undoes no other desk's mark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk_support.hpp"
#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::class_table;
using testing::Desk;
using testing::id_of;
using testing::MarkLockHolder;
using testing::match_line;
using testing::name_of;
using testing::Program;
using testing::Pty;
using testing::run_program;
using testing::ScratchDir;

std::string listing_with(const std::string& marks) {
    return testing::listing_of(marks, class_table());
}

class Desks : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("c.tbl", class_table());
    }
    // A desk started on the roll call, or joined to it, ready for keys.
    std::unique_ptr<Desk> desk(const std::vector<std::string>& args, const std::string& shell_prefix = "") {
        auto started = std::make_unique<Desk>(dir, args, testing::DeskStart{.shell_prefix = shell_prefix});
        EXPECT_TRUE(started->pty.shows("Input->"));
        return started;
    }
    ScratchDir dir;
};

TEST_F(Desks, AMarkAtOneDeskIsSeenAtAnother) {
    auto first = desk({"c.tbl"});
    auto second = desk({"--join", "c.tbl"});
    EXPECT_TRUE(first->answers(id_of(4) + "+", "\tPRESENTt: [3A04]-[" + name_of(4) + "]"));
    EXPECT_TRUE(second->answers(id_of(4), match_line(4, 1)));
    EXPECT_TRUE(second->answers("+", "\t---- Already [Present], really? (Y='+')"));
    EXPECT_TRUE(second->answers("x ", "--- Cancel ---"));
    // And the other way round, with the totals of both desks' marks at each end.
    EXPECT_TRUE(second->answers(id_of(7) + "-", "---- Already [Absent], really? (Y='-')"));
    EXPECT_TRUE(second->answers("x+", "\tPRESENTt: [3A07]-[" + name_of(7) + "]"));
    EXPECT_TRUE(first->answers("3A0", "MATCH(3A0): [3A07]-[" + name_of(7) + "] 1"));
    EXPECT_TRUE(first->answers("\r", "-BufferReset-"));
    EXPECT_EQ(second->quit(), 1);
    EXPECT_TRUE(second->pty.shows("Present: 2[persons]"));
    EXPECT_EQ(first->quit(), 1);
    EXPECT_TRUE(first->pty.shows("Present: 2[persons]"));
    std::string marks(20, '0');
    marks[3] = marks[6] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(marks));
}

TEST_F(Desks, MarksWaitForTheMarkLockAndOnceItIsFreeExactlyOneIsConfirmed) {
    auto first = desk({"c.tbl"});
    auto second = desk({"--join", "c.tbl"});
    const std::string question = "(Present = +, Absent = -, Cancel = SPC)";
    ASSERT_TRUE(first->answers(id_of(4), question));
    ASSERT_TRUE(second->answers(id_of(4), question));
    const std::string listing = dir.read("tolvank.dat");
    const std::size_t first_from = first->pty.shown.size();
    const std::size_t second_from = second->pty.shown.size();
    {
        const MarkLockHolder holder(dir);
        ASSERT_TRUE(first->pty.type("+") && second->pty.type("+"));
        // Each desk says, after a second, that it waits; nothing else shows meanwhile.
        const std::string waiting = "Another desk is marking: waiting for it (space gives up).\n";
        for (Desk* d : {first.get(), second.get()}) {
            const std::size_t from = d == first.get() ? first_from : second_from;
            ASSERT_TRUE(d->pty.shows(waiting, from, 3s)) << "both desks wait for the lock";
            testing::read_some(d->pty.screen, d->pty.shown, 50ms);
            EXPECT_EQ(d->pty.shown.substr(from), waiting) << "no answer while the lock is held";
        }
        EXPECT_EQ(dir.read("tolvank.dat"), listing);
        EXPECT_EQ(holder.set(F_UNLCK), 0);
    }
    const std::string confirmed = "\tPRESENTt: [" + id_of(4) + "]";
    const std::string asked = "Already [Present], really?";
    ASSERT_TRUE(testing::eventually([&] {
        const auto answered = [&](const Desk& d, std::size_t from) {
            return d.pty.shown.find(confirmed, from) != std::string::npos ||
                   d.pty.shown.find(asked, from) != std::string::npos;
        };
        testing::read_some(first->pty.screen, first->pty.shown, 1ms);
        testing::read_some(second->pty.screen, second->pty.shown, 1ms);
        return answered(*first, first_from) && answered(*second, second_from);
    }));
    const bool first_confirmed = first->pty.shown.find(confirmed, first_from) != std::string::npos;
    const bool second_confirmed = second->pty.shown.find(confirmed, second_from) != std::string::npos;
    EXPECT_NE(first_confirmed, second_confirmed) << "exactly one plain confirmation";
    Desk& asked_desk = first_confirmed ? *second : *first;
    EXPECT_TRUE(asked_desk.pty.shows(asked));
    EXPECT_TRUE(asked_desk.answers("x ", "--- Cancel ---"));
    EXPECT_EQ(first->quit(), 1);
    EXPECT_EQ(second->quit(), 1);
    std::string marks(20, '0');
    marks[3] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(marks));
}

TEST_F(Desks, StartsAreRefusedWhileAnyDeskRunsEvenAfterTheFirstHasQuit) {
    const std::string refused =
        "File can not open.(tolvank.dat)\nA roll call runs in this directory: tolvank --join "
        "joins it.\n";
    auto first = desk({"c.tbl"});
    auto second = desk({"--join", "c.tbl"});
    auto third = desk({"--join", "c.tbl"});
    EXPECT_TRUE(first->answers(id_of(1) + "+", "PRESENTt: [3A01]"));
    EXPECT_EQ(first->quit(), 1);
    EXPECT_TRUE(second->answers(id_of(2) + "+", "PRESENTt: [3A02]"));
    EXPECT_TRUE(third->answers(id_of(3) + "-", "Already [Absent]"));
    EXPECT_TRUE(third->answers("-", "\tABSENT: [3A03]"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"c.tbl"}, {"--resume", "c.tbl"}}) {
        const auto before = testing::files_in(dir);
        const testing::Run start = run_program(dir, args, {". "});
        EXPECT_EQ(start.status, 4) << args[0];
        EXPECT_EQ(start.err, refused) << args[0];
        EXPECT_EQ(testing::files_in(dir), before) << args[0];
    }
    const testing::Run status = run_program(dir, {"--status"}, {});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "\nPresent: 2[persons]\nAbsent : 18[persons]\nDesks  : 2\n");
    auto fourth = desk({"--join", "c.tbl"});  // joins after the first has gone
    EXPECT_TRUE(fourth->answers(id_of(2), match_line(2, 1)));
    EXPECT_TRUE(fourth->answers(" ", "--- Cancel ---"));
    EXPECT_EQ(fourth->quit(), 1);
    EXPECT_EQ(second->quit(), 1);
    EXPECT_EQ(third->quit(), 1);
    std::string marks(20, '0');
    marks[0] = marks[1] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(marks));
    EXPECT_EQ(run_program(dir, {"--status"}, {}).out, "\nPresent: 2[persons]\nAbsent : 18[persons]\nDesks  : 0\n");
    EXPECT_EQ(run_program(dir, {"--resume", "c.tbl"}, {". "}).status, 1) << "allowed once no desk runs";
}

TEST_F(Desks, ADeskKilledMidDialogueLeavesTheRollCallToTheOthers) {
    auto first = desk({"c.tbl"});
    auto second = desk({"--join", "c.tbl"});
    EXPECT_TRUE(second->answers(id_of(5) + "+", "PRESENTt: [3A05]"));
    EXPECT_TRUE(second->answers(id_of(6), "(Present = +, Absent = -, Cancel = SPC)"));
    second->program->signal(SIGKILL);
    EXPECT_TRUE(second->program->wait().has_value());
    EXPECT_TRUE(first->answers(id_of(6) + "+", "PRESENTt: [3A06]")) << "the mark lock went with the desk";
    EXPECT_EQ(run_program(dir, {"--status"}, {}).out, "\nPresent: 2[persons]\nAbsent : 18[persons]\nDesks  : 1\n");
    auto again = desk({"--join", "c.tbl"});
    EXPECT_TRUE(again->answers(id_of(5), match_line(5, 1)));
    EXPECT_TRUE(again->answers(" ", "--- Cancel ---"));
    EXPECT_EQ(again->quit(), 1);
    EXPECT_EQ(first->quit(), 1);
    std::string marks(20, '0');
    marks[4] = marks[5] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(marks));
}

TEST_F(Desks, JoinAndStatusRefuseWhatTheyCannotDo) {
    ScratchDir other;
    other.write("o.tbl", "X1 Xavier\n");
    const testing::Run alone = run_program(dir, {"--join", "c.tbl"}, {". "});
    EXPECT_EQ(alone.status, 4);
    EXPECT_EQ(alone.err, "No roll call runs here to join.(tolvank.dat)\n");
    const testing::Run no_listing = run_program(dir, {"--status"}, {});
    EXPECT_EQ(no_listing.status, 3);
    EXPECT_EQ(no_listing.err, "No roll call here.(tolvank.dat)\n");
    auto first = desk({"c.tbl"});
    dir.write("o.tbl", "X1 Xavier\n");
    const auto before = testing::files_in(dir);
    const testing::Run wrong = run_program(dir, {"--join", "o.tbl"}, {". "});
    EXPECT_EQ(wrong.status, 4);
    EXPECT_EQ(wrong.err, "Listing does not match the table.(tolvank.dat)\n");
    EXPECT_EQ(testing::files_in(dir), before);
    EXPECT_EQ(first->quit(), 1);
}

// A start whose journal could not take its start line keeps the roll call to itself: a
// desk joining would go on with the journal's latest start, the roll call before, and put
// its marks into this one's listing.
TEST_F(Desks, NoDeskJoinsAStartThatTheJournalLacks) {
    std::string keys;
    for (int person = 1; person <= 10; ++person) {
        keys += id_of(person) + "+";
    }
    ASSERT_EQ(run_program(dir, {"c.tbl"}, {keys + ". "}).status, 1);
    const std::string journal = dir.read("tolvank.log");
    ASSERT_GT(journal.size(), 1024U) << "beyond the limit the next start writes under";
    ASSERT_LT(listing_with(std::string(20, '0')).size(), 1024U);
    auto first = desk({"c.tbl"}, "ulimit -f 2;");
    ASSERT_TRUE(first->pty.shows("File can not write.(tolvank.log)"));
    EXPECT_EQ(run_program(dir, {"--status"}, {}).out, "\nPresent: 0[persons]\nAbsent : 20[persons]\nDesks  : 1\n")
        << "counted all the same";
    const testing::Pipe errors = testing::open_pipe();
    Program join(testing::Launch{.dir = dir.path, .args = {"--join", "c.tbl"}, .err = errors.write});
    close(errors.write);
    std::string said;
    const auto waited = std::chrono::steady_clock::now() + 3s;
    while (said.find("waiting") == std::string::npos && std::chrono::steady_clock::now() < waited) {
        testing::read_some(errors.read, said, 100ms);
    }
    EXPECT_EQ(said, "A roll call is starting here: waiting for its listing.\n") << "not joined";
    EXPECT_EQ(first->quit(), 4);
    said += testing::read_to_end(errors.read);
    EXPECT_EQ(testing::exit_code(join.wait()), 4);
    EXPECT_EQ(said,
              "A roll call is starting here: waiting for its listing.\nNo roll call runs here to join.(tolvank.dat)\n");
    close(errors.read);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(std::string(20, '0'))) << "no mark of the roll call before";
    EXPECT_EQ(dir.read("tolvank.log"), journal) << "no line of a desk that did not join";
}

// A desk whose listing write failed once writes its mark again at its next mark, unless
// another desk has marked that person since, even without changing the listing's byte
// (answering the Already question): the journal's lines after the failure tell.
TEST_F(Desks, AMarkWrittenAgainUndoesNoLaterMarkOfAnother) {
    auto first = desk({"c.tbl"});
    const ScratchDir tally;
    // The joining desk's fifth counted call is its first mark's listing byte: after the
    // start line's write and flush, and the mark line's.
    Desk second(dir, {"--join", "c.tbl"},
                {.env = testing::fault_environment("ENOSPC", 5, tally.path / "count"),
                 .program = testing::dynamic_program_path()});
    ASSERT_TRUE(second.pty.shows("Input->"));
    EXPECT_TRUE(second.answers(id_of(3) + "+", "File can not write.(tolvank.dat)"));
    EXPECT_TRUE(first->answers(id_of(3) + "-", "---- Already [Absent], really? (Y='-')"));
    EXPECT_TRUE(first->answers("-", "\tABSENT: [3A03]"));
    EXPECT_TRUE(second.answers(id_of(4) + "+", "\tPRESENTt: [3A04]"));
    EXPECT_EQ(second.quit(), 4);
    EXPECT_EQ(first->quit(), 1);
    std::string marks(20, '0');
    marks[3] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(marks)) << "the first desk's later answer for 3A03 stands";
}

TEST_F(Desks, AFailedWriteAtOneDeskUndoesNoMarkOfAnother) {
    auto first = desk({"c.tbl"});
    // The second desk may write no further than the first 512 bytes of the listing: the
    // marks of the later people fail there.
    auto second = desk({"--join", "c.tbl"}, "ulimit -f 1;");
    EXPECT_TRUE(second->answers(id_of(20) + "+", "File can not write.(tolvank.dat)"));
    // While the second desk sits at a question about an early person, the first marks
    // another early one; the second's mark must not write back what it knew before.
    EXPECT_TRUE(second->answers(id_of(2), "(Present = +, Absent = -, Cancel = SPC)"));
    EXPECT_TRUE(first->answers(id_of(1) + "+", "PRESENTt: [3A01]"));
    EXPECT_TRUE(second->answers("+", "PRESENTt: [3A02]"));
    EXPECT_TRUE(second->pty.shows("Mark not yet on the disk.(tolvank.dat)"));
    EXPECT_EQ(second->quit(), 4);
    EXPECT_EQ(first->quit(), 1);
    std::string marks(20, '0');
    marks[0] = marks[1] = '1';
    EXPECT_EQ(dir.read("tolvank.dat"), listing_with(marks))
        << "the first desk's mark stays, the failed one is not there";
}

}  // namespace
}  // namespace tolvank
