// A desk whose answer waits for the desks' mark lock, held here by the test as another desk
// would hold it (a stopped or frozen one, for as long as it likes): the wait is told after
// a second, an end signal ends the run as a quit at once, space gives the question up, and
// the mark is made as soon as the lock is let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "desk_support.hpp"
#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::Program;
using testing::Pty;
using testing::ScratchDir;

constexpr off_t kMarkLockByte = 8192;  // the byte of the journal that a mark's step holds
const std::string kWaiting = "Another desk is marking: waiting for it (space gives up).";

// Sets a lock of `type` on the byte `at` of the open file description `fd`, without waiting.
bool set_lock(int fd, short type, off_t at) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The mark lock, held by this test's own open file description of the journal.
struct HeldMarkLock {
    explicit HeldMarkLock(const ScratchDir& dir)
        : fd(open((dir.path / "tolvank.log").c_str(), O_RDWR | O_CLOEXEC)),
          held(set_lock(fd, F_WRLCK, kMarkLockByte)) {}
    ~HeldMarkLock() {
        let_go();
    }
    HeldMarkLock(const HeldMarkLock&) = delete;
    HeldMarkLock& operator=(const HeldMarkLock&) = delete;
    void let_go() {
        if (fd >= 0) {
            close(fd);  // the lock goes with its open file description
            fd = -1;
        }
    }
    int fd = -1;
    bool held = false;
};

struct WaitingDesk : ::testing::Test {
    void SetUp() override {
        dir.write("t.tbl", testing::kThreeEntries);
        desk.emplace(dir, std::vector<std::string>{"t.tbl"});
        ASSERT_TRUE(pty().shows("Input->"));
        ASSERT_TRUE(pty().answers("3a02", testing::kDialoguePrompt));
    }
    // Answers `+` while the test holds the lock: nothing is marked, and the wait is told.
    void answer_while_held() {
        lock.emplace(dir);
        ASSERT_TRUE(lock->held);
        const std::size_t before = pty().shown.size();
        ASSERT_TRUE(pty().type("+"));
        ASSERT_TRUE(pty().shows(kWaiting, before, 3s));
        EXPECT_EQ(pty().shown.find("PRESENTt", before), std::string::npos);
        EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("000"))
            << "nothing written while another desk holds the lock";
    }

    Pty& pty() {
        return desk->pty;
    }

    ScratchDir dir;
    std::optional<testing::Desk> desk;
    std::optional<HeldMarkLock> lock;
};

TEST_F(WaitingDesk, AnEndSignalEndsTheRunAsAQuitAtOnce) {
    answer_while_held();
    for (const int signal : {SIGTERM}) {
        const auto sent = std::chrono::steady_clock::now();
        desk->program->signal(signal);
        const std::optional<int> status = desk->program->wait(2s);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 500ms) << "a fraction of a second, lock or no lock";
        EXPECT_EQ(testing::exit_code(status), 1);
    }
    pty().close_terminal();
    ASSERT_TRUE(pty().read_to_end());
    EXPECT_NE(pty().shown.find("--- Cancel ---"), std::string::npos);
    EXPECT_NE(pty().shown.find("Present: 0[persons]"), std::string::npos);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("000"));
    EXPECT_EQ(dir.read("tolvank.log").find("\tmark\t"), std::string::npos) << "no mark journaled";
}

TEST_F(WaitingDesk, SpaceGivesTheQuestionUpAndTheNextAnswerMarksOnceTheLockIsFree) {
    answer_while_held();
    ASSERT_TRUE(pty().answers(" ", "--- Cancel ---\nInput->"));
    lock->let_go();
    ASSERT_TRUE(pty().answers("3a02", testing::kDialoguePrompt));
    ASSERT_TRUE(pty().answers("+", "\tPRESENTt: [3A02]-[Bjorn]"));
    ASSERT_TRUE(pty().answers(". ", "Absent : 2[persons]"));
    EXPECT_EQ(testing::exit_code(desk->program->wait()), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("010"));
}

TEST_F(WaitingDesk, TheMarkIsMadeAsSoonAsTheLockIsLetGo) {
    answer_while_held();
    const std::size_t before = pty().shown.size();
    lock->let_go();
    ASSERT_TRUE(pty().shows("\tPRESENTt: [3A02]-[Bjorn]", before));
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of("010"));
    ASSERT_TRUE(pty().answers(". ", "Absent : 2[persons]"));
    EXPECT_EQ(testing::exit_code(desk->program->wait()), 1);
}

// A join while the roll call's start still holds it alone (byte 0, exclusive, as a start
// loading a large table does) waits, says so after a second, and joins once the start
// takes its desk's count and shares the roll call.
TEST(WaitingJoin, WaitsForAStartThatIsStillWritingItsListing) {
    constexpr off_t kRollCallByte = 0;
    const ScratchDir dir;
    dir.write("t.tbl", testing::kThreeEntries);
    dir.write("tolvank.dat", testing::listing_of("000"));
    dir.write("tolvank.log", "");
    const int start = open((dir.path / "tolvank.log").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(set_lock(start, F_WRLCK, kRollCallByte));
    const testing::Pipe keys = testing::open_pipe();
    const testing::Pipe errors = testing::open_pipe();
    Program join(testing::Launch{.dir = dir.path, .args = {"--join", "t.tbl"}, .in = keys.read, .err = errors.write});
    close(keys.read);
    close(errors.write);
    std::string said;
    const auto waited = std::chrono::steady_clock::now() + 3s;
    while (said.find("waiting") == std::string::npos && std::chrono::steady_clock::now() < waited) {
        testing::read_some(errors.read, said, 100ms);
    }
    EXPECT_EQ(said, "A roll call is starting here: waiting for its listing.\n");
    EXPECT_FALSE(join.has_ended()) << "still waiting";
    constexpr off_t kFirstDeskByte = 1;
    ASSERT_TRUE(set_lock(start, F_WRLCK, kFirstDeskByte)) << "the start's desk count";
    ASSERT_TRUE(set_lock(start, F_RDLCK, kRollCallByte))
        << "the start shares the roll call, as once its listing is in place";
    ASSERT_EQ(write(keys.write, ". ", 2), 2);
    close(keys.write);
    said += testing::read_to_end(errors.read);
    EXPECT_EQ(testing::exit_code(join.wait()), 1);
    EXPECT_EQ(said, "A roll call is starting here: waiting for its listing.\n"s + testing::totals(0, 3));
    close(errors.read);
    close(start);
}

// Another desk in the middle of joining holds the roll call shared too, but no desk of a
// roll call holds its count: nothing runs, and two joins at once both learn so.
TEST(WaitingJoin, AnotherJoinerIsNoRollCall) {
    const ScratchDir dir;
    dir.write("t.tbl", testing::kThreeEntries);
    dir.write("tolvank.dat", testing::listing_of("000"));
    dir.write("tolvank.log", "");
    const int joiner = open((dir.path / "tolvank.log").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(set_lock(joiner, F_RDLCK, 0));
    const auto files_before = testing::files_in(dir);
    const testing::Run join = testing::run_program(dir, {"--join", "t.tbl"}, {". "});
    EXPECT_EQ(join.status, 4);
    EXPECT_EQ(join.err, "No roll call runs here to join.(tolvank.dat)\n");
    EXPECT_EQ(testing::files_in(dir), files_before);
    close(joiner);
}

}  // namespace
}  // namespace tolvank
