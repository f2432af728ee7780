// A new roll call's number read from the journal's end: the same as a reading of the whole
// journal gives, for every journal the program writes, whether read from bytes in memory or
// from a file in pieces; and the journals it cannot be sure of are left to the whole reading.
#include "core/journal_tail.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/journal_format.hpp"
#include "store/journal_file.hpp"
#include "support.hpp"

namespace tolvank {
namespace {

std::size_t next_by_whole_reading(const std::string& journal) {
    JournalRecord record;
    add_journal_bytes(record, journal);
    finish_journal_bytes(record);
    return next_roll_call(record);
}

JournalTail tail_of(const std::string& journal) {
    JournalTail tail;
    add_tail_lines(tail, journal);
    return tail;
}

// IDs that hold the letters and words of the start lines' events.
constexpr const char* kIds[] = {"3A01", "new", "join", "restore", "resume", "nrj", "r", "a\tnew"};

// A journal written as the program writes it: each roll call of its own numbered as the
// whole reading numbers it, the others going on with one it holds.
struct JournalWriter {
    explicit JournalWriter(unsigned seed) : random(seed) {}

    struct Call {
        std::size_t number;
        std::string identity;
    };

    JournalLine line(JournalEvent event, const Call& call) {
        JournalLine line;
        line.time = "2026-12-31T10:00:00+0100";
        line.desk = random() % 2 == 0 ? "pts/1" : "pid 4242";
        line.roll_call = call.number;
        line.identity = call.identity;
        line.event = event;
        return line;
    }
    Call new_call() {
        return {next_by_whole_reading(text), roll_call_identity(random())};
    }
    void start(JournalEvent event, const Call& call, bool with_marks) {
        JournalLine start = line(event, call);
        start.from = event == JournalEvent::restored ? 1 : 0;
        std::string lines = start_lines(start, roster, "t.tbl", 0x1234);
        if (!with_marks) {
            lines.resize(lines.find('\n') + 1);
        }
        text += lines;
    }
    // One step of a directory's life, picked at random.
    void step() {
        switch (random() % 9) {
            case 0:
                calls.push_back(new_call());
                start(JournalEvent::started, calls.back(), false);
                running = calls.back();
                began_own = true;
                break;
            case 1:
                calls.push_back(new_call());
                start(JournalEvent::restored, calls.back(), true);
                running = calls.back();
                began_own = true;
                break;
            case 2:  // a resume of a listing the journal has no record of
                calls.push_back(new_call());
                start(JournalEvent::resumed, calls.back(), true);
                running = calls.back();
                break;
            case 3:  // a resume of an earlier roll call, a backup moved back
                if (!calls.empty()) {
                    running = calls[random() % calls.size()];
                    start(JournalEvent::resumed, running, false);
                }
                break;
            case 4:
                if (!calls.empty()) {
                    start(JournalEvent::joined, running, false);
                }
                break;
            case 5:
                for (std::size_t marks = random() % 40; !calls.empty() && marks > 0; --marks) {
                    JournalLine mark = line(JournalEvent::marked, running);
                    mark.entry = random() % 3;
                    mark.id = kIds[random() % std::size(kIds)];
                    mark.after = 1;
                    text += format_journal_line(mark);
                }
                break;
            case 6:
                if (!calls.empty()) {
                    text += format_journal_line(line(JournalEvent::ended, running));
                }
                break;
            case 7:  // a line cut by a crash, ended by the next append
                if (!calls.empty()) {
                    text += format_journal_line(line(JournalEvent::started, new_call())).substr(0, 40) + "\n";
                }
                break;
            default:  // a start line edited by hand: its check fails
                if (!calls.empty()) {
                    std::string edited = format_journal_line(line(JournalEvent::started, {99, "edited"}));
                    edited[edited.size() - 2] = edited[edited.size() - 2] == '0' ? '1' : '0';
                    text += edited;
                }
                break;
        }
    }

    std::mt19937 random;
    Roster roster = testing::roster_of("3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n");
    std::string text{kJournalHeader};
    std::vector<Call> calls;
    Call running{};
    bool began_own = false;
};

TEST(JournalTail, NumbersEveryRollCallAsTheWholeJournalDoes) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        JournalWriter writer(seed);
        for (int step = 0; step < 40; ++step) {
            writer.step();
            const JournalTail tail = tail_of(writer.text);
            // Once a roll call of its own began, the end settles the number without the rest.
            ASSERT_EQ(tail.settled, writer.began_own) << writer.text;
            if (tail.settled) {
                ASSERT_EQ(next_roll_call(tail), next_by_whole_reading(writer.text)) << writer.text;
            }
            ASSERT_EQ(tail.unsure, !writer.began_own) << "the header alone can stop a reading that is not settled";
        }
    }
}

// The journal's ends that the tail cannot vouch for: the whole reading numbers those.
TEST(JournalTail, LeavesToTheWholeReadingWhatItCannotBeSureOf) {
    JournalWriter writer(7);
    writer.calls.push_back(writer.new_call());
    writer.start(JournalEvent::started, writer.calls.back(), false);
    const std::string one_call = writer.text;
    writer.text.clear();
    writer.start(JournalEvent::resumed, writer.calls.back(), false);
    const std::string resume = writer.text;
    struct Case {
        const char* what;
        std::string journal;
    };
    const Case cases[] = {
        {"a journal from before lines had checks", std::string(kUncheckedJournalHeader) +
                                                       "2026-12-31T10:00:00+0100\tpts/1\t4\tnew\t\t\t\t\tt.tbl\t3\t"
                                                       "0000000000001234\t0\t3\t\n"},
        {"the header again after the latest new roll call", one_call + std::string(kJournalHeader) + resume},
        {"the same with CR LF line ends",
         one_call + std::string(kJournalHeader.substr(0, kJournalHeader.size() - 1)) + "\r\n" + resume},
        {"a line longer than any of the program's after it",
         one_call + "x\tnew\t" + std::string(kLongestJournalLine, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalTail tail = tail_of(c.journal);
        EXPECT_TRUE(tail.unsure);
        EXPECT_FALSE(tail.settled);
    }
    EXPECT_FALSE(tail_of("").settled);
    EXPECT_FALSE(tail_of(std::string(kJournalHeader)).settled);
}

// From a file, read backwards in pieces: the latest new roll call's line straddles the edge
// between two pieces at every byte, and still gives the number.
TEST(JournalTail, ReadFromAFileInPiecesWhereverTheLinesAreCut) {
    testing::ScratchDir dir;
    const std::filesystem::path path = dir.path / "tolvank.log";
    constexpr std::size_t kPiece = std::size_t{256} * 1024;
    JournalWriter writer(11);
    for (int call = 0; call < 3; ++call) {
        writer.calls.push_back(writer.new_call());
        writer.start(JournalEvent::started, writer.calls.back(), false);
    }
    JournalWriter::Call latest = writer.new_call();
    const std::string before = writer.text;
    writer.start(JournalEvent::started, latest, false);
    const std::string start_line = writer.text.substr(before.size());
    // Marks after it to just short of a piece, then one byte more at a time.
    std::string marks;
    for (std::size_t n = 0; marks.size() + 200 < kPiece; ++n) {
        JournalLine mark = writer.line(JournalEvent::marked, latest);
        mark.entry = n % 3;
        mark.id = "n" + std::string(n % 13, 'x');
        marks += format_journal_line(mark);
    }
    ASSERT_EQ(latest.number, 4U);
    for (std::size_t pad = 0; pad < start_line.size() + 120; ++pad) {
        JournalLine mark = writer.line(JournalEvent::marked, latest);
        mark.id = "pad" + std::string(pad, 'p');
        std::string journal = before;
        journal += start_line;
        journal += marks;
        journal += format_journal_line(mark);
        testing::ScratchDir place;
        place.write("tolvank.log", journal);
        const std::optional<JournalTail> tail = read_journal_tail((place.path / "tolvank.log").c_str());
        ASSERT_TRUE(tail.has_value());
        ASSERT_TRUE(tail->settled) << pad;
        ASSERT_EQ(next_roll_call(*tail), 5U) << pad;
    }
    EXPECT_FALSE(read_journal_tail(path.c_str()).has_value()) << "no journal, nothing read";
}

}  // namespace
}  // namespace tolvank
