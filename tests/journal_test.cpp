// The journal's lines: written and read back unchanged whatever bytes they hold, cut or
// foreign lines left out, and the roll calls they add up to.
#include "core/journal_format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

namespace tolvank {
namespace {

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
    return line;
}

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
    return line;
}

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
}

TEST(JournalLine, KeepsEveryByteOfItsTextsOnOneLine) {
    JournalLine line = mark(3, 2, 0, 1);
    line.id = "a\tb\nc\rd\\e\\t\x01\xff";
    line.desk = "desk\\n one";
    const std::string text = format_journal_line(line);
    EXPECT_EQ(
        text,
        "2026-12-20T08:00:00+0100\tdesk\\\\n one\t3\tmark\t2\ta\\tb\\nc\\rd\\\\e\\\\t\x01\xff\t0\t1\t\t\t\t\t\t\n");
    const std::optional<JournalLine> back = parse_journal_line(text.substr(0, text.size() - 1));
    ASSERT_TRUE(back.has_value());
    expect_same(*back, line);
    JournalLine restore = start(4, JournalEvent::restored, 0xfedcba9876543210ULL, 2);
    restore.table = "dir with\ttab/t.tbl";
    const std::string restore_text = format_journal_line(restore);
    EXPECT_EQ(
        restore_text,
        "2026-12-20T07:59:00+0100\tpts/1\t4\trestore\t\t\t\t\tdir with\\ttab/t.tbl\t3\tfedcba9876543210\t0\t3\t2\n");
    const std::optional<JournalLine> restore_back = parse_journal_line(restore_text.substr(0, restore_text.size() - 1));
    ASSERT_TRUE(restore_back.has_value());
    expect_same(*restore_back, restore);
}

TEST(JournalLine, LeavesOutWhatTheProgramDoesNotWrite) {
    const std::string whole = format_journal_line(mark(1, 0, 0, 1));
    const std::string text = whole.substr(0, whole.size() - 1);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        const std::optional<JournalLine> line = parse_journal_line(text.substr(0, cut));
        EXPECT_FALSE(line.has_value() && line->event == JournalEvent::marked && line->after == 1 && line->id == "ID0")
            << "a line cut at " << cut << " reads as the whole one";
    }
    for (const char* foreign : {
             "time\tdesk\troll call\tevent\tno.\tID\tbefore\tafter\ttable\tentries\tfingerprint\tpresent\tabsent\tfrom",
             "T\td\t1\tmark\t0\tA\t0\t2\t\t\t\t\t\t",     // a mark of 2
             "T\td\t0\tmark\t0\tA\t0\t1\t\t\t\t\t\t",     // roll call 0
             "T\td\t1\tmarks\t0\tA\t0\t1\t\t\t\t\t\t",    // no such event
             "T\td\t1\tmark\t0\tA\\x\t0\t1\t\t\t\t\t\t",  // no such escape
             "T\td\t1\tmark\t0\tA\t0\t1\t\t\t\t\t\t\t",   // a column too many
             "T\td\t1\tmark\t-1\tA\t0\t1\t\t\t\t\t\t",
         }) {
        EXPECT_FALSE(parse_journal_line(foreign).has_value()) << foreign;
    }
}

std::string xxh64_text(std::string_view bytes) {
    Fingerprint fingerprint;
    add_to_fingerprint(fingerprint, bytes);
    return fingerprint_text(fingerprint_of(fingerprint));
}

TEST(Fingerprint, IsXxh64) {
    EXPECT_EQ(xxh64_text(""), "ef46db3751d8e999");
    EXPECT_EQ(xxh64_text("abc"), "44bc2cf5ad770999");
    EXPECT_EQ(xxh64_text("Nobody inspects the spammish repetition"), "fbcea83c8a378bf1");
    // The same in pieces of every size, across the stripes of 32 bytes and past them.
    const std::string bytes = testing::random_bytes(300, 5);
    const std::string whole = xxh64_text(bytes);
    for (std::size_t piece = 1; piece <= 70; ++piece) {
        Fingerprint fingerprint;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            add_to_fingerprint(fingerprint, std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(fingerprint_text(fingerprint_of(fingerprint)), whole) << piece;
    }
    EXPECT_NE(xxh64_text(bytes.substr(1)), whole);
}

TEST(JournalRecord, RebuildsEachRollCallFromItsLinesAlone) {
    JournalRecord record;
    record.detail = JournalDetail::times;
    JournalLine was = mark(2, 1, 0, 1);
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
    const RecordedRollCall& first = record.calls.at(1);
    EXPECT_EQ(first.marks, (std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_EQ(first.marks_made, 3U);
    EXPECT_EQ(first.started, "2026-12-20T07:59:00+0100");
    EXPECT_EQ(first.changed, "2026-12-20T08:06:00+0100");
    EXPECT_EQ(first.desks, (std::vector<std::string>{"pts/1", "front"}));
    const RecordedRollCall& second = record.calls.at(2);
    EXPECT_EQ(second.marks, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(second.from, 1U);
    EXPECT_EQ(second.marks_made, 1U);
    EXPECT_EQ(next_roll_call(record), 3U);
    using Marked = std::map<std::size_t, std::pair<std::string, std::string>>;
    EXPECT_EQ(first.last_marks,
              (Marked{{0, {"2026-12-20T08:06:00+0100", "front"}}, {2, {"2026-12-20T08:05:00+0100", "front"}}}));
    EXPECT_EQ(second.last_marks,
              (Marked{{0, {"2026-12-20T08:00:00+0100", "front"}}, {1, {"2026-12-20T08:00:00+0100", "front"}}}))
        << "a restore takes the times of the roll call it restores";
    EXPECT_EQ(roll_call_of(record, 7, {0, 0, 1}), &first);
    EXPECT_EQ(roll_call_of(record, 7, {0, 1, 0}), &second);
    EXPECT_EQ(roll_call_of(record, 8, {0, 0, 1}), nullptr) << "another table";
    EXPECT_EQ(roll_call_of(record, 7, {1, 1, 1}), nullptr);
    EXPECT_EQ(history_line(first),
              "1: 2026-12-20T07:59:00+0100 to 2026-12-20T08:06:00+0100, class.tbl, 3 entries, 3 marks made, present "
              "1, absent 2; desks: pts/1, front\n");
    EXPECT_EQ(history_line(second),
              "2: 2026-12-20T07:59:00+0100 to 2026-12-20T08:00:00+0100, class.tbl, 3 entries, 1 marks made, present "
              "1, absent 2; desks: pts/1, front; restored from roll call 1\n");
}

TEST(JournalRecord, ReadForTheNumbersAloneKeepsNoMarks) {
    JournalRecord record;
    record.detail = JournalDetail::numbers;
    for (const JournalLine& line :
         {start(1, JournalEvent::started), mark(1, 0, 0, 1), start(4, JournalEvent::restored)}) {
        add_journal_line(record, line);
    }
    EXPECT_EQ(next_roll_call(record), 5U);
    EXPECT_TRUE(record.calls.at(1).marks.empty());
    EXPECT_EQ(record.calls.at(1).marks_made, 1U);
}

TEST(JournalRecord, StartLinesListThePresentEntries) {
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    roster.marks = {1, 0, 1};
    JournalLine line = start(5, JournalEvent::resumed);
    const std::string lines = start_lines(line, roster, "t.tbl", 0xabc);
    EXPECT_EQ(lines,
              "2026-12-20T07:59:00+0100\tpts/1\t5\tresume\t\t\t\t\tt.tbl\t3\t0000000000000abc\t2\t1\t\n"
              "2026-12-20T07:59:00+0100\tpts/1\t5\twas\t0\tA1\t\t1\t\t\t\t\t\t\n"
              "2026-12-20T07:59:00+0100\tpts/1\t5\twas\t2\tC3\t\t1\t\t\t\t\t\t\n");
}

}  // namespace
}  // namespace tolvank
