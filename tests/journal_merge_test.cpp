// The merge of roll calls taken apart: journal times in UTC, which of a person's marks
// holds, each line taken in once, and the same marks whatever the order of the merges.
#include "core/journal_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support.hpp"

namespace tolvank {
namespace {

using testing::roster_of;

const char* const kTable = "A1 Anna\nA2 Bo\nA3 Cia\n";

JournalLine line_of(JournalEvent event, const std::string& identity, std::size_t entry, std::uint8_t after,
                    const std::string& time, const std::string& desk) {
    JournalLine line;
    line.time = time;
    line.desk = desk;
    line.roll_call = 1;
    line.event = event;
    line.entry = entry;
    line.id = "A" + std::to_string(entry + 1);
    line.after = after;
    line.before = after == 1 ? 0 : 1;
    line.identity = identity;
    return line;
}

JournalLine mark_of(const std::string& identity, std::size_t entry, std::uint8_t after, const std::string& time,
                    const std::string& desk = "door") {
    return line_of(JournalEvent::marked, identity, entry, after, time, desk);
}

// Another journal's lines, as the merge reads them: each taken in by `take_line`, the
// merged lines that come back written to this journal, as --merge appends them.
std::vector<JournalLine> take_all(MergedRollCall& call, const std::string& other, const std::vector<JournalLine>& lines,
                                  const Roster& roster, Taking* counts = nullptr) {
    Taking taking{other, other};
    std::vector<JournalLine> merged;
    for (const JournalLine& line : lines) {
        if (std::optional<JournalLine> taken = take_line(call, taking, line, roster)) {
            merged.push_back(*taken);
        }
    }
    if (counts != nullptr) {
        *counts = taking;
    }
    return merged;
}

// A journal whose roll call is `identity` read again from its own lines, as the next merge reads it.
MergedRollCall read_again(const std::vector<JournalLine>& journal, std::size_t entries,
                          const std::string& identity = "here") {
    MergedRollCall call = merged_roll_call(identity, 1, entries);
    for (const JournalLine& line : journal) {
        add_own_line(call, line);
    }
    return call;
}

// One merge of `other`'s lines into `journal`, of roll call `identity`, which grows by them.
void merge_into(std::vector<JournalLine>& journal, const std::string& other, const std::vector<JournalLine>& lines,
                const Roster& roster, const std::string& identity = "here") {
    MergedRollCall call = read_again(journal, entry_count(roster), identity);
    const std::vector<JournalLine> merged = take_all(call, other, lines, roster);
    journal.insert(journal.end(), merged.begin(), merged.end());
    const std::vector<JournalLine> kept = kept_lines(call, roster);
    journal.insert(journal.end(), kept.begin(), kept.end());
}

TEST(JournalTime, IsReadAsSecondsSince1970InUtc) {
    struct Case {
        const char* time;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00+0000", 0},
        {"1970-01-01T01:00:00+0100", 0},
        {"1969-12-31T19:00:00-0500", 0},
        {"2026-12-20T18:30:05+0100", 1797787805},
        {"2024-02-29T12:00:00+0530", 1709188200},
        {"2000-03-01T00:00:00+0000", 951868800},
        {"2026-12-20T18:30:05", std::nullopt},
        {"2026-12-20 18:30:05+0100", std::nullopt},
        {"2026-13-20T18:30:05+0100", std::nullopt},
        {"2026-12-20T18:3a:05+0100", std::nullopt},
        {"2026-12-20T18:30:05+01000", std::nullopt},
        {"2027-01-01T03:09:16+0530", 1798753156},  // across the year, by half an hour
        {"2100-03-01T00:00:00+0000", 4107542400},  // after the 28th of February of a year that is no leap year
        {"2026-12-31T24:00:00+0000", std::nullopt},
        {"2026-12-31T21:60:00+0000", std::nullopt},
        {"2026-12-31T21:39:16+0060", std::nullopt},
        {"2026-12-31T21:39:16*0000", std::nullopt},
        {"2026-12-31T2-:39:16+0000", std::nullopt},
        {"+026-12-31T21:39:16+0000", std::nullopt},
        {"2026-12-00T00:00:00+0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utc_seconds(c.time), c.seconds) << c.time;
    }
}

TEST(MergeRule, TheLatestMarkHoldsThenPresentThenDeskThenRollCall) {
    struct Case {
        const char* what;
        JournalLine here;
        JournalLine there;
        std::uint8_t holds;
        const char* holding_desk;
    };
    const Case cases[] = {
        {"later there", mark_of("here", 0, 1, "2026-12-31T10:00:00+0000", "a"),
         mark_of("there", 0, 0, "2026-12-31T10:00:01+0000", "b"), 0, "b"},
        {"later here", mark_of("here", 0, 0, "2026-12-31T10:05:00+0000", "a"),
         mark_of("there", 0, 1, "2026-12-31T10:00:00+0000", "b"), 0, "a"},
        // 10:30 at +0100 is 09:30 UTC, before 10:00 UTC, whatever the digits say.
        {"offsets", mark_of("here", 0, 1, "2026-12-31T10:30:00+0100", "a"),
         mark_of("there", 0, 0, "2026-12-31T10:00:00+0000", "b"), 0, "b"},
        {"same second", mark_of("here", 0, 0, "2026-12-31T10:00:00+0000", "z"),
         mark_of("there", 0, 1, "2026-12-31T11:00:00+0100", "a"), 1, "a"},
        {"same mark and second", mark_of("here", 0, 1, "2026-12-31T10:00:00+0000", "a"),
         mark_of("there", 0, 1, "2026-12-31T10:00:00+0000", "b"), 1, "b"},
        {"a time that cannot be read", mark_of("here", 0, 1, "", "a"),
         mark_of("there", 0, 0, "2026-12-31T10:00:00+0000", "b"), 0, "b"},
    };
    const Roster roster = roster_of(kTable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MergedRollCall call = merged_roll_call("here", 1, 3);
        add_own_line(call, c.here);
        take_all(call, "there", {c.there}, roster);
        const HeldMark* holds = holding_mark(call.held[0], call.origins);
        ASSERT_NE(holds, nullptr);
        EXPECT_EQ(holds->after, c.holds);
        EXPECT_EQ(holds->desk, c.holding_desk);
        kept_lines(call, roster);
        EXPECT_EQ(call.marks[0], c.holds);
        const std::vector<Conflict> conflicts = conflicts_of(call);
        EXPECT_EQ(conflicts.size(), c.here.after != c.there.after ? 1U : 0U);
    }
}

TEST(MergeRule, EachRollCallCountsWithItsOwnLastMark) {
    const Roster roster = roster_of(kTable);
    MergedRollCall call = merged_roll_call("here", 1, 3);
    add_own_line(call, mark_of("here", 1, 1, "2026-12-31T10:00:00+0000"));
    // There, marked present late, then corrected to absent a second later: the correction
    // is that roll call's mark, and it is the latest.
    take_all(call, "there",
             {mark_of("there", 1, 1, "2026-12-31T10:10:00+0000"), mark_of("there", 1, 0, "2026-12-31T10:10:01+0000")},
             roster);
    const std::vector<JournalLine> kept = kept_lines(call, roster);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].event, JournalEvent::kept);
    EXPECT_EQ(kept[0].after, 0);
    EXPECT_EQ(kept[0].before, 1);
    EXPECT_EQ(kept[0].time, "2026-12-31T10:10:01+0000");
    EXPECT_EQ(kept[0].table, "there");
    EXPECT_EQ(kept[0].from, 2U);
    EXPECT_EQ(call.marks, (std::vector<std::uint8_t>{0, 0, 0}));
    // Marked present in one second and absent in the same second, here: the later line holds.
    MergedRollCall quick = merged_roll_call("here", 1, 3);
    add_own_line(quick, mark_of("here", 2, 1, "2026-12-31T10:00:00+0000"));
    add_own_line(quick, mark_of("here", 2, 0, "2026-12-31T10:00:00+0000"));
    EXPECT_TRUE(kept_lines(quick, roster).empty());
    EXPECT_EQ(quick.marks[2], 0);
}

TEST(MergeTaking, EachLineEntersOnceAndOwnLinesNever) {
    const Roster roster = roster_of(kTable);
    const std::vector<JournalLine> door = {
        mark_of("door", 0, 1, "2026-12-31T10:00:00+0000"),
        mark_of("door", 1, 1, "2026-12-31T10:00:00+0000"),
        mark_of("door", 0, 0, "2026-12-31T10:00:00+0000"),
    };
    std::vector<JournalLine> journal = {mark_of("here", 2, 1, "2026-12-31T09:00:00+0000")};
    merge_into(journal, "door", door, roster);
    const std::size_t once = journal.size();
    // Three merged lines (one person marked twice at one second is two lines), and a kept
    // line for each of the door's persons: the marks that hold are its own.
    EXPECT_EQ(once, 1U + 3U + 2U);

    MergedRollCall again = read_again(journal, 3);
    Taking counts;
    EXPECT_TRUE(take_all(again, "door", door, roster, &counts).empty());
    EXPECT_EQ(counts.already, 3U);
    EXPECT_TRUE(kept_lines(again, roster).empty());

    // A journal elsewhere that merged this one and the door's: none of it is new here.
    std::vector<JournalLine> elsewhere = {mark_of("far", 2, 0, "2026-12-31T08:00:00+0000")};
    merge_into(elsewhere, "here", journal, roster, "far");
    MergedRollCall third = read_again(journal, 3);
    const std::vector<JournalLine> taken = take_all(third, "far", elsewhere, roster, &counts);
    ASSERT_EQ(taken.size(), 1U);  // the far desk's own mark alone
    EXPECT_EQ(taken[0].table, "far");
    EXPECT_EQ(counts.already, 3U);
}

TEST(MergeTaking, RollCallsWrittenBeforeIdentitiesAreToldApartByTheirStart) {
    const Roster roster = roster_of(kTable);
    MergedRollCall call = merged_roll_call("here", 1, 3);
    const std::string first = origin_name("#1", "2026-12-31T09:00:00+0000", "door1");
    const std::string second = origin_name("#1", "2026-12-31T09:00:00+0000", "door2");
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("#1@"));
    EXPECT_EQ(origin_name("0123456789abcdef", "2026-12-31T09:00:00+0000", "door1"), "0123456789abcdef");
    for (const std::string& origin : {first, second, first}) {
        Taking taking{"#1", origin};
        const std::optional<JournalLine> taken =
            take_line(call, taking, mark_of("#1", 0, 1, "2026-12-31T09:01:00+0000"), roster);
        // Each roll call's mark enters once: the first roll call's again is here already.
        EXPECT_EQ(taken.has_value(), taking.already == 0) << origin;
        if (taken) {
            EXPECT_EQ(taken->table, origin);
        }
    }
    EXPECT_EQ(call.origins.size(), 3U);
}

TEST(MergeTaking, MarksOfAnotherTableAreLeftOutAndCounted) {
    const Roster roster = roster_of(kTable);
    JournalLine wrong_id = mark_of("door", 0, 1, "2026-12-31T10:00:00+0000");
    wrong_id.id = "B7";
    JournalLine past_end = mark_of("door", 9, 1, "2026-12-31T10:00:00+0000");
    past_end.id = "A10";
    MergedRollCall call = merged_roll_call("here", 1, 3);
    Taking counts;
    EXPECT_TRUE(take_all(call, "door", {wrong_id, past_end}, roster, &counts).empty());
    EXPECT_EQ(counts.unfit, 2U);
    EXPECT_TRUE(kept_lines(call, roster).empty());
}

// Any set of roll calls merged in any order leaves the same marks, and the same kept
// time and desk for each entry.
TEST(MergeRule, AnyOrderOfMergesGivesTheSameMarks) {
    const Roster roster = roster_of(kTable);
    std::mt19937 random(20261231);
    const std::vector<std::string> desks = {"a", "b", "c", "d"};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<JournalLine>> journals(4);
        for (std::size_t j = 0; j < journals.size(); ++j) {
            const int marks = static_cast<int>(random() % 6);
            for (int m = 0; m < marks; ++m) {
                const std::string time = "2026-12-31T10:0" + std::to_string(random() % 3) + ":00+0000";
                journals[j].push_back(mark_of("r" + std::to_string(j), random() % 3,
                                              static_cast<std::uint8_t>(random() % 2), time, desks[random() % 4]));
            }
        }
        std::vector<std::size_t> order = {0, 1, 2, 3};
        std::optional<std::vector<std::uint8_t>> first_marks;
        std::vector<std::pair<std::string, std::string>> first_kept;
        do {
            std::vector<JournalLine> journal;
            for (const std::size_t j : order) {
                merge_into(journal, "r" + std::to_string(j), journals[j], roster);
            }
            const MergedRollCall call = read_again(journal, 3);
            std::vector<std::pair<std::string, std::string>> kept;
            for (const std::vector<HeldMark>& held : call.held) {
                const HeldMark* holds = holding_mark(held, call.origins);
                kept.emplace_back(holds ? holds->time : "", holds ? holds->desk : "");
            }
            MergedRollCall settled = call;
            EXPECT_TRUE(kept_lines(settled, roster).empty()) << "a mark left to keep, round " << round;
            if (!first_marks) {
                first_marks = call.marks;
                first_kept = kept;
            }
            ASSERT_EQ(call.marks, *first_marks) << "round " << round;
            ASSERT_EQ(kept, first_kept) << "round " << round;
        } while (std::next_permutation(order.begin(), order.end()));
        // The rule on its own: each journal's last mark of an entry; the latest, then present,
        // then the greater desk, then the greater roll call.
        for (std::size_t entry = 0; entry < 3; ++entry) {
            std::optional<std::tuple<std::string, int, std::string, std::string>> best;
            for (std::size_t j = 0; j < journals.size(); ++j) {
                std::optional<std::tuple<std::string, int, std::string, std::string>> last;
                for (const JournalLine& line : journals[j]) {
                    if (line.entry == entry) {
                        last = std::make_tuple(line.time, int{line.after}, line.desk, "r" + std::to_string(j));
                    }
                }
                if (last && (!best || *last > *best)) {
                    best = last;
                }
            }
            EXPECT_EQ((*first_marks)[entry], best ? std::get<1>(*best) : 0) << "round " << round;
            EXPECT_EQ(first_kept[entry].first, best ? std::get<0>(*best) : "") << "round " << round;
        }
    }
}

// The was and mark lines of a roll call that a damaged line still shows, each keeping its
// place: a line glued to the next, one edited in its ID or cut after its identity; not one
// cut before it, nor the lines of another roll call, nor an ID that reads "mark".
TEST(MergeTaking, ADamagedLineKeepsThePlacesOfTheMarksItShows) {
    const std::string mark = "2026-12-31T10:00:00+0000\tdoor\t1\tmark\t0\tA1\t0\t1\t\t\t\t\t\t\tfeed\t0badc0de";
    const std::string was = "2026-12-31T10:00:00+0000\tdoor\t1\twas\t1\tA2\t\t1\t\t\t\t\t\t\tfeed\t12345678";
    const std::string named_mark = "2026-12-31T10:00:00+0000\tdoor\t1\tmark\t0\tmark\t0\t1\t\t\t\t\t\t\tfeed\t1";
    const std::vector<std::tuple<std::string, std::string, std::size_t>> cases = {
        {mark + was, "feed", 2},
        {mark + was + mark, "feed", 3},
        {mark, "feed", 1},
        {mark.substr(0, mark.size() - 3), "feed", 1},
        {mark.substr(0, mark.find("feed")), "feed", 0},
        {mark + was, "beef", 0},
        {"2026-12-31T10:00:00+0000\tdoor\t1\tend\t\t\t\t\t\t\t\t1\t2\t\tfeed\tabc", "feed", 0},
        {named_mark, "feed", 1},
        {"", "feed", 0},
    };
    for (const auto& [text, identity, places] : cases) {
        EXPECT_EQ(places_shown(text, identity), places) << text;
    }
}

}  // namespace
}  // namespace tolvank
