// The journal's lines: written and read back unchanged whatever bytes they hold, cut or
// foreign lines left out, and the roll calls they add up to.
#include "core/journal_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "support.hpp"

namespace tolvank {
namespace {

// Builds a mark line whose identity follows from its number, so lines given the same roll call
// number fall into the same roll call unless a test changes the identity. The default time is a
// minute after the one start() gives, which lets a test tell a call's beginning from its last
// change.
JournalLine mark(std::size_t roll_call, std::size_t entry, std::uint8_t before, std::uint8_t after,
                 const std::string& time = "2026-12-20T08:00:00+0100") {
    JournalLine line;
    line.time = time;
    line.desk = "front";
    line.roll_call = roll_call;
    line.event = JournalEvent::marked;
    line.entry = entry;
    line.id = "ID" + std::to_string(entry);
    line.before = before;
    line.after = after;
    line.identity = "call " + std::to_string(roll_call);
    return line;
}

// The start of a roll call on a table of three entries, so marks fit it at entries 0 to 2 and
// entry 3 is past its end. The fingerprint stands for the table: two starts with 7 are on the same
// table, one with 8 is on another. `from` matters for a restore, which names the roll call it came
// from.
JournalLine start(std::size_t roll_call, JournalEvent event, std::uint64_t fingerprint = 7, std::size_t from = 0) {
    JournalLine line;
    line.time = "2026-12-20T07:59:00+0100";
    line.desk = "pts/1";
    line.roll_call = roll_call;
    line.event = event;
    line.table = "class.tbl";
    line.entries = 3;
    line.fingerprint = fingerprint;
    line.absent = 3;
    line.from = from;
    line.identity = "call " + std::to_string(roll_call);
    return line;
}

// Compares field by field so that a failure names the field that changed on its way through the
// text. A field added to JournalLine needs a line here too, or a round trip that loses it would
// still pass.
void expect_same(const JournalLine& a, const JournalLine& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.desk, b.desk);
    EXPECT_EQ(a.roll_call, b.roll_call);
    EXPECT_EQ(a.event, b.event);
    EXPECT_EQ(a.entry, b.entry);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.before, b.before);
    EXPECT_EQ(a.after, b.after);
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.fingerprint, b.fingerprint);
    EXPECT_EQ(a.present, b.present);
    EXPECT_EQ(a.absent, b.absent);
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.identity, b.identity);
}

// Hashes the bytes in one call and gives 16 hexadecimal digits. The Fingerprint test below pins
// this to known values, which the expected checks of the other tests rest on.
std::string xxh64_text(std::string_view bytes) {
    Fingerprint fingerprint;
    add_to_fingerprint(fingerprint, bytes);
    return fingerprint_text(fingerprint_of(fingerprint));
}

// `columns` ended by its check, the last 8 digits of the hash of what comes before it.
std::string checked(const std::string& columns) {
    // The text has 16 digits and substr(8) keeps the latter half: "abc" hashes to
    // 44bc2cf5ad770999, so its check would be ad770999. The tab before the check is part of what
    // is hashed, so `columns` has to end with it.
    return columns + xxh64_text(columns).substr(8);
}

TEST(JournalLine, KeepsEveryByteOfItsTextsOnOneLine) {
    JournalLine line = mark(3, 2, 0, 1);
    // Holds a real tab as well as a backslash followed by the letter t. They must come out
    // differently, as \t and \\t, or reading back could not tell them apart.
    line.id = "a\tb\nc\rd\\e\\t\x01\xff";
    line.desk = "desk\\n one";
    const std::string text = format_journal_line(line);
    // Tab, line feed, carriage return and backslash are escaped, since they would otherwise split
    // a column or a line; the bytes 01 and ff go out as they are. The six empty columns before the
    // identity belong to start lines: table, entries, fingerprint, present, absent and from.
    EXPECT_EQ(text, checked("2026-12-20T08:00:00+0100\tdesk\\\\n one\t3\tmark\t2\ta\\tb\\nc\\rd\\\\e\\\\t\x01\xff\t0\t1"
                            "\t\t\t\t\t\t\tcall 3\t") +
                        "\n");
    // The parser takes a line without its line feed, so the last byte is taken off first.
    const std::optional<JournalLine> back = parse_journal_line(text.substr(0, text.size() - 1));
    ASSERT_TRUE(back.has_value());
    expect_same(*back, line);
    // A fingerprint with its top bit set uses the full 16 digits and would be lost by a reading
    // into a signed or narrower number.
    JournalLine restore = start(4, JournalEvent::restored, 0xfedcba9876543210ULL, 2);
    restore.table = "dir with\ttab/t.tbl";
    const std::string restore_text = format_journal_line(restore);
    // Here the four columns of a mark are the empty ones: entry, ID, before and after. A start
    // line and a mark line thus have the same number of columns, and the identity and the check
    // stand in the same place in both.
    EXPECT_EQ(restore_text, checked("2026-12-20T07:59:00+0100\tpts/1\t4\trestore\t\t\t\t\tdir with\\ttab/t.tbl\t3\t"
                                    "fedcba9876543210\t0\t3\t2\tcall 4\t") +
                                "\n");
    const std::optional<JournalLine> restore_back = parse_journal_line(restore_text.substr(0, restore_text.size() - 1));
    ASSERT_TRUE(restore_back.has_value());
    expect_same(*restore_back, restore);
}

TEST(JournalLine, LeavesOutWhatTheProgramDoesNotWrite) {
    const std::string whole = format_journal_line(mark(1, 0, 0, 1));
    const std::string text = whole.substr(0, whole.size() - 1);
    // Runs from the empty line up to the one that lacks just the last digit of its check, so even
    // a nearly whole line is refused.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_FALSE(parse_journal_line(text.substr(0, cut)).has_value()) << "a line cut at " << cut;
    }
    std::string edited = text;
    edited[text.find("\t1\t") + 1] = '0';
    const std::string other = format_journal_line(mark(2, 1, 0, 1));
    for (const std::string& foreign : {
             edited,                                    // a mark made 0 by hand
             text.substr(0, 30) + other,                // a cut line glued to another
             text + other.substr(0, other.size() - 1),  // two lines glued
             std::string(kJournalHeader.substr(0, kJournalHeader.size() - 1)),
             checked("T\td\t1\tmark\t0\tA\t0\t2\t\t\t\t\t\t\tI\t"),     // a mark of 2
             checked("T\td\t0\tmark\t0\tA\t0\t1\t\t\t\t\t\t\tI\t"),     // roll call 0
             checked("T\td\t1\tmarks\t0\tA\t0\t1\t\t\t\t\t\t\tI\t"),    // no such event
             checked("T\td\t1\tmark\t0\tA\\x\t0\t1\t\t\t\t\t\t\tI\t"),  // no such escape
             checked("T\td\t1\tmark\t0\tA\t0\t1\t\t\t\t\t\t\t\tI\t"),   // a column too many
             checked("T\td\t1\tmark\t-1\tA\t0\t1\t\t\t\t\t\t\tI\t"),
             checked("T\td\t1\tmark\t0\tA\t0\t1\t\t\t\t\t\t\t\t"),  // no identity
         }) {
        // Lines without a check are allowed here, so a refusal can't be put down to the stricter
        // reading alone. The lines made with checked() carry a check that fits, which leaves their
        // one bad column as the reason they are refused.
        EXPECT_FALSE(parse_journal_line(foreign, true).has_value()) << foreign;
    }
    // The counterpart of the short lines above: the same columns with nothing wrong in them are
    // accepted, so "T" for a time or "d" for a desk is not what got those refused.
    EXPECT_TRUE(parse_journal_line(checked("T\td\t1\tmark\t0\tA\t0\t1\t\t\t\t\t\t\tI\t")).has_value());
}

TEST(JournalLine, WithoutACheckIsReadOnlyWhereTheHeaderAllowsIt) {
    // Fourteen columns, ending with an empty `from`: neither an identity nor a check follows.
    const std::string unchecked = "T\td\t7\tmark\t0\tA\t0\t1\t\t\t\t\t\t";
    EXPECT_FALSE(parse_journal_line(unchecked).has_value());
    const std::optional<JournalLine> line = parse_journal_line(unchecked, true);
    ASSERT_TRUE(line.has_value());
    // A line with no identity still needs one to be matched to its roll call, so it is made from
    // the number: roll call 7 becomes "#7".
    EXPECT_EQ(line->identity, "#7") << "named by its number";
    EXPECT_EQ(line->after, 1U);
}

TEST(Fingerprint, IsXxh64) {
    EXPECT_EQ(xxh64_text(""), "ef46db3751d8e999");
    EXPECT_EQ(xxh64_text("abc"), "44bc2cf5ad770999");
    EXPECT_EQ(xxh64_text("Nobody inspects the spammish repetition"), "fbcea83c8a378bf1");
    // The same in pieces of every size, across the stripes of 32 bytes and past them.
    const std::string bytes = testing::random_bytes(300, 5);
    const std::string whole = xxh64_text(bytes);
    // Pieces from 1 to 70 bytes take in those smaller than a stripe, those of exactly 32 and 64,
    // and those that leave part of a stripe over for the next call to go on with.
    for (std::size_t piece = 1; piece <= 70; ++piece) {
        Fingerprint fingerprint;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // substr stops at the end of the bytes, so the last piece may be shorter: with pieces
            // of 70, the fifth holds the 20 bytes from 280 on.
            add_to_fingerprint(fingerprint, std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(fingerprint_text(fingerprint_of(fingerprint)), whole) << piece;
    }
    EXPECT_NE(xxh64_text(bytes.substr(1)), whole);
}

TEST(JournalRecord, RebuildsEachRollCallFromItsLinesAlone) {
    JournalRecord record;
    record.interest.every_call_marks = true;
    // Asks for the last mark of each entry in roll calls 1 and 2, which is what fills `last_marks`
    // below.
    record.interest.times_of = {1, 2};
    JournalLine was = mark(2, 1, 0, 1);
    // A `was` line tells of a mark that stood when the roll call was started, so it sets the entry
    // without counting as a mark made.
    was.event = JournalEvent::was;
    for (const JournalLine& line : {
             start(1, JournalEvent::started), mark(1, 0, 0, 1),
             start(2, JournalEvent::restored, 7, 1),  // interleaved with roll call 1's lines
             mark(1, 2, 0, 1, "2026-12-20T08:05:00+0100"), was, mark(1, 0, 1, 0, "2026-12-20T08:06:00+0100"),
             mark(2, 1, 1, 1), mark(9, 0, 0, 1),  // a roll call that never started
             mark(1, 3, 0, 1),                    // past the table's end
             start(1, JournalEvent::resumed, 8),  // another table
         }) {
        add_journal_line(record, line);
    }
    ASSERT_EQ(record.calls.size(), 2U);
    const RecordedRollCall& first = *record.calls.at(0);
    // Entry 0 was marked and then unmarked, entry 2 was marked. The resume on table 8 at the end
    // leaves these marks alone, as does the mark for entry 3.
    EXPECT_EQ(marks_of(first), (std::vector<std::uint8_t>{0, 0, 1}));
    // Counts the mark lines that fit the table, not the entries present: entry 0 twice and entry 2
    // once.
    EXPECT_EQ(first.marks_made, 3U);
    EXPECT_EQ(first.started, "2026-12-20T07:59:00+0100");
    EXPECT_EQ(first.changed, "2026-12-20T08:06:00+0100");
    // Desks are listed once each in the order they first appear, the start line's before the
    // marks'.
    EXPECT_EQ(first.desks, (std::vector<std::string>{"pts/1", "front"}));
    const RecordedRollCall& second = *record.calls.at(1);
    EXPECT_EQ(marks_of(second), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(second.from, 1U);
    // The `was` line is left out and the mark from 1 to 1 is counted, although it changed nothing.
    EXPECT_EQ(second.marks_made, 1U);
    // The mark for roll call 9 does not push the number up, because no start line for 9 was read.
    EXPECT_EQ(next_roll_call(record), 3U);
    using Marked = std::map<std::size_t, std::pair<std::string, std::string>>;
    EXPECT_EQ(first.last_marks,
              (Marked{{0, {"2026-12-20T08:06:00+0100", "front"}}, {2, {"2026-12-20T08:05:00+0100", "front"}}}));
    // Entry 0 keeps 08:00, the time it had in roll call 1 when the restore was read. Roll call 1's
    // later marks, entry 2 at 08:05 and entry 0 at 08:06, don't reach the restored one, so the
    // times are taken over at that moment and not looked up afterwards.
    EXPECT_EQ(second.last_marks,
              (Marked{{0, {"2026-12-20T08:00:00+0100", "front"}}, {1, {"2026-12-20T08:00:00+0100", "front"}}}))
        << "a restore takes the times of the roll call it restores";
    // A roll call is found by its table and its present marks together; both calls are on table 7
    // and only the marks tell them apart.
    EXPECT_EQ(roll_call_of(record, 7, {0, 0, 1}), &first);
    EXPECT_EQ(roll_call_of(record, 7, {0, 1, 0}), &second);
    EXPECT_EQ(roll_call_of(record, 8, {0, 0, 1}), nullptr) << "another table";
    EXPECT_EQ(roll_call_of(record, 7, {1, 1, 1}), nullptr);
    EXPECT_EQ(roll_call_named(record, "call 2"), &second);
    EXPECT_EQ(roll_call_named(record, "call 9"), nullptr);
    EXPECT_EQ(roll_call_numbered(record, 1), &first);
    EXPECT_EQ(history_line(first),
              "1: 2026-12-20T07:59:00+0100 to 2026-12-20T08:06:00+0100, class.tbl, 3 entries, 3 marks made, present "
              "1, absent 2; desks: pts/1, front\n");
    EXPECT_EQ(history_line(second),
              "2: 2026-12-20T07:59:00+0100 to 2026-12-20T08:00:00+0100, class.tbl, 3 entries, 1 mark made, present "
              "1, absent 2; desks: pts/1, front; restored from roll call 1\n");
}

TEST(JournalRecord, RollCallsAreTheirIdentitiesNumberedInTheOrderTheyAppear) {
    // Two journals put one after the other: the same numbers, other roll calls.
    JournalRecord record;
    record.interest.every_call_marks = true;
    JournalLine elsewhere = start(1, JournalEvent::started);
    elsewhere.identity = "from another directory";
    // The mark says roll call 1, as the first journal's does, and only its identity leads it to
    // the second roll call. Matching by number would put entry 2 into the first.
    JournalLine its_mark = mark(1, 2, 0, 1);
    its_mark.identity = elsewhere.identity;
    for (const JournalLine& line : {start(1, JournalEvent::started), mark(1, 0, 0, 1), elsewhere, its_mark}) {
        add_journal_line(record, line);
    }
    ASSERT_EQ(record.calls.size(), 2U);
    EXPECT_EQ(marks_of(*record.calls[0]), (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(marks_of(*record.calls[1]), (std::vector<std::uint8_t>{0, 0, 1}));
    // `number` is the one given on reading and `written` the one the line holds. The second call
    // is written as 1, but 1 is taken, so it becomes 2 and the next new one is 3.
    EXPECT_EQ(record.calls[1]->number, 2U);
    EXPECT_EQ(record.calls[1]->written, 1U);
    EXPECT_EQ(roll_call_named(record, "from another directory"), record.calls[1].get());
    EXPECT_EQ(next_roll_call(record), 3U);
}

TEST(JournalRecord, ReadForTheNumbersAloneKeepsNoRollCall) {
    JournalRecord record;
    for (const JournalLine& line :
         {start(1, JournalEvent::started), mark(1, 0, 0, 1), start(4, JournalEvent::restored)}) {
        add_journal_line(record, line);
    }
    // The next number follows the highest, not the count: two roll calls were started, and the
    // second is written as 4.
    EXPECT_EQ(next_roll_call(record), 5U);
    // The two slots stay, holding null, so a roll call's place in `calls` does not depend on what
    // was asked for. Code that goes through `calls` has to expect null.
    EXPECT_EQ(record.calls, (std::vector<std::unique_ptr<RecordedRollCall>>(2))) << "none asked about: none kept";
}

TEST(JournalRecord, KeepsTheRollCallsAskedForAlone) {
    const std::vector<JournalLine> lines{start(1, JournalEvent::started), mark(1, 0, 0, 1),
                                         start(2, JournalEvent::started, 8), mark(2, 1, 0, 1)};
    JournalRecord marks;
    // Asking for marks on a table keeps its roll calls with their marks; `calls_on_table` below
    // keeps the roll calls but leaves `marks` empty.
    marks.interest.marks_on_table = 8;
    JournalRecord calls;
    calls.interest.calls_on_table = 8;
    for (const JournalLine& line : lines) {
        add_journal_line(marks, line);
        add_journal_line(calls, line);
    }
    EXPECT_EQ(marks.calls[0], nullptr) << "another table's";
    ASSERT_NE(marks.calls[1], nullptr);
    EXPECT_EQ(marks_of(*marks.calls[1]), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(calls.calls[0], nullptr);
    ASSERT_NE(calls.calls[1], nullptr);
    EXPECT_TRUE(calls.calls[1]->marks.empty()) << "its marks not asked for";
    EXPECT_EQ(latest_roll_call_on(calls, 8), calls.calls[1].get());
    // Roll call 1 is on table 7, but it was not asked for and so can't be found: the answer covers
    // what the record kept, not what the journal holds.
    EXPECT_EQ(latest_roll_call_on(calls, 7), nullptr);
}

// A journal of `lines` read from its bytes in pieces of every size.
void expect_read_in_any_pieces(const std::string& bytes, const std::vector<std::uint8_t>& marks, std::size_t calls) {
    // Each size up to 40 bytes is tried, where cuts fall inside columns, escapes and line ends;
    // after that the size grows by 37 at a time (40, 77, 114) to keep the run short.
    for (std::size_t piece = 1; piece <= bytes.size(); piece += piece < 40 ? 1 : 37) {
        JournalRecord record;
        record.interest.every_call_marks = true;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            add_journal_bytes(record, std::string_view(bytes).substr(at, piece));
        }
        // Tells the record that no more bytes are coming. Until then a last line without a line
        // feed can't be told from one whose rest is still to come.
        finish_journal_bytes(record);
        ASSERT_EQ(record.calls.size(), calls) << piece;
        EXPECT_EQ(marks_of(*record.calls[0]), marks) << piece;
    }
}

TEST(JournalRecord, ReadFromItsBytes) {
    const std::string header(kJournalHeader);
    const std::string started = format_journal_line(start(1, JournalEvent::started));
    const std::string first = format_journal_line(mark(1, 0, 0, 1));
    const std::string second = format_journal_line(mark(1, 1, 0, 1));
    {
        SCOPED_TRACE("whole lines");
        expect_read_in_any_pieces(header + started + first + second, {1, 1, 0}, 1);
    }
    {
        SCOPED_TRACE("a line that lost its line feed, then another desk's");
        expect_read_in_any_pieces(header + started + first.substr(0, first.size() - 1) + "\n" + second, {1, 1, 0}, 1);
    }
    {
        SCOPED_TRACE("a cut line ended, then another desk's");
        // Twenty bytes reach only into the time, so the first mark is lost. The line feed keeps
        // the damage to that line, and the mark of entry 1 is still read.
        expect_read_in_any_pieces(header + started + first.substr(0, 20) + "\n" + second, {0, 1, 0}, 1);
    }
    {
        SCOPED_TRACE("CR LF line ends");
        std::string crlf;
        for (const std::string& line : {header, started, first, second}) {
            // The header gets a carriage return too, so it also has to be recognised with one.
            crlf += line.substr(0, line.size() - 1) + "\r\n";
        }
        expect_read_in_any_pieces(crlf, {1, 1, 0}, 1);
    }
    {
        SCOPED_TRACE("the last line whole but for its line feed");
        expect_read_in_any_pieces(header + started + first + second.substr(0, second.size() - 1), {1, 1, 0}, 1);
    }
    {
        SCOPED_TRACE("a journal from before the check, and lines with one after");
        const std::string old_lines = std::string(kUncheckedJournalHeader) +
                                      "T\tpid\t1\tnew\t\t\t\t\tt.tbl\t3\t0000000000000007\t0\t3\t\r\n" +
                                      "T\tpid\t1\tmark\t2\tC\t0\t1\t\t\t\t\t\t\n";
        JournalLine resumed = start(1, JournalEvent::resumed);
        // The old lines have no identity and are read as "#1". The resume and the later mark must
        // carry the same name, and the resume the same fingerprint 7, for the new mark to join the
        // old one in a single roll call.
        resumed.identity = "#1";
        JournalLine later = mark(1, 0, 0, 1);
        later.identity = "#1";
        expect_read_in_any_pieces(old_lines + header + format_journal_line(resumed) + format_journal_line(later),
                                  {1, 0, 1}, 1);
        SCOPED_TRACE("the same without the header that allows them");
        // With the checked header in front, both old lines are passed over, and what is left is
        // the one started roll call with nobody marked.
        expect_read_in_any_pieces(header + old_lines.substr(kUncheckedJournalHeader.size()) + started, {0, 0, 0}, 1);
    }
}

// The processor time this thread has taken: unlike the clock on the wall, it does not run
// on while other processes of a busy machine have the processor.
std::chrono::nanoseconds thread_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time that a roll call of `desks` desks, each on two lines, takes to add up.
std::chrono::nanoseconds time_of_desks(std::size_t desks) {
    JournalRecord record;
    // Without an interest the roll call would not be kept, and calls[0] would be null in the
    // checks below.
    record.interest.every_call_marks = true;
    const auto begun = thread_time();
    add_journal_line(record, start(1, JournalEvent::started));
    for (std::size_t desk = 0; desk < desks; ++desk) {
        // The remainder keeps the entry within the three of the table, so each mark counts for the
        // roll call whatever the number of desks.
        JournalLine line = mark(1, desk % 3, 0, 1);
        line.desk = "desk " + std::to_string(desk);
        add_journal_line(record, line);
        add_journal_line(record, line);  // each desk twice, counted once
    }
    const auto took = thread_time() - begun;
    // One more than `desks`, for the start line's own "pts/1" at index 0; the last desk therefore
    // stands at index `desks`. These checks come after the time is taken and are not part of it.
    EXPECT_EQ(record.calls[0]->desks.size(), desks + 1);
    EXPECT_EQ(record.calls[0]->desks[desks], "desk " + std::to_string(desks - 1));
    return took;
}

// The least of three timings of `desks` desks, which the caches' state alters least.
std::chrono::nanoseconds least_time_of_desks(std::size_t desks) {
    auto least = time_of_desks(desks);
    for (int again = 0; again < 2; ++again) {
        least = std::min(least, time_of_desks(desks));
    }
    return least;
}

TEST(JournalRecord, ManyDesksOnOneRollCallCostAStepEach) {
    // Eight times the desks in about eight times the time, whatever the build's speed and
    // with room for a busy machine: a search of the desks for each line would take 64.
    const auto eighth = least_time_of_desks(25000);
    const auto whole = least_time_of_desks(200000);
    // The limit is three times the growth expected. If 25000 desks took 10 ms, 200000 should take
    // about 80 ms and may take up to 240, while a search for each line would need about 640.
    EXPECT_LT(whole, 24 * eighth) << "a search of the desks for each line";
}

TEST(JournalRecord, StartLinesListThePresentEntries) {
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    roster.marks = {1, 0, 1};
    JournalLine line = start(5, JournalEvent::resumed);
    // The table's name and fingerprint come from the arguments and the counts from the roster's
    // marks, in place of those start() put into the line: "class.tbl", 7 and 3 absent become
    // "t.tbl", abc and 2 present, 1 absent.
    const std::string lines = start_lines(line, roster, "t.tbl", 0xabc);
    // The start line comes first, then one `was` line for each present entry; B2 is absent and
    // gets none. The `was` lines leave the before column empty and repeat the time, desk, number
    // and identity, so each can be matched to its roll call by itself.
    EXPECT_EQ(
        lines,
        checked("2026-12-20T07:59:00+0100\tpts/1\t5\tresume\t\t\t\t\tt.tbl\t3\t0000000000000abc\t2\t1\t\tcall 5\t") +
            "\n" + checked("2026-12-20T07:59:00+0100\tpts/1\t5\twas\t0\tA1\t\t1\t\t\t\t\t\t\tcall 5\t") + "\n" +
            checked("2026-12-20T07:59:00+0100\tpts/1\t5\twas\t2\tC3\t\t1\t\t\t\t\t\t\tcall 5\t") + "\n");
}

}  // namespace
}  // namespace tolvank
