// A walk-in in the core: an entry added to a roster keeps its invariants; an addition's plan
// finishes one that was cut short and refuses what the table's rules or its check would; the
// journal's add lines grow their roll call, and one that does not follow is left out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/journal_format.hpp"
#include "core/roster.hpp"
#include "core/table_source.hpp"
#include "core/walk_in.hpp"

namespace tolvank {
namespace {

Roster loaded(std::string_view bytes) {
    Roster roster;
    BytesReader reader{bytes};
    EXPECT_EQ(load_roster(roster, bytes_source(reader)), Loading::loaded);
    return roster;
}

TEST(WalkInCore, AnEntryAddedKeepsTheRostersInvariantsForEitherLineEnd) {
    for (const char* table : {"3A01 Anna\n3A02 Bjorn\n", "3A01 Anna\r\n3A02 Bjorn\r\n"}) {
        SCOPED_TRACE(table);
        Roster roster = loaded(table);
        roster.marks[1] = 1;
        ASSERT_TRUE(add_entry(roster, "3C01", "Nils"));
        ASSERT_TRUE(holds_its_invariants(roster));
        ASSERT_EQ(entry_count(roster), 3U);
        EXPECT_EQ(id_of(roster, 1), "3A02");
        EXPECT_EQ(name_of(roster, 1), "Bjorn");
        EXPECT_EQ(id_of(roster, 2), "3C01");
        EXPECT_EQ(name_of(roster, 2), "Nils");
        EXPECT_EQ(roster.marks, (std::vector<std::uint8_t>{0, 1, 0}));
        for (const auto& [id, name] : {std::pair{"", "Nils"}, {"3C 02", "Nils"}, {"3C02", "Ni\tls"}, {"3C02", ""}}) {
            EXPECT_FALSE(add_entry(roster, id, name)) << id << "/" << name;
        }
        EXPECT_EQ(entry_count(roster), 3U);
    }
    Roster empty;
    ASSERT_TRUE(add_entry(empty, "1", "One"));
    EXPECT_TRUE(holds_its_invariants(empty));
}

TEST(WalkInCore, APlanFinishesAnAdditionCutShortAndFingerprintsEachLine) {
    const std::string table = "3A01 Anna\n3A02 Bjorn\n";
    const std::string cut = table + "3C01 Nils\n";
    // The same addition again: nothing more appended, the walk-in journaled.
    const AdditionPlan again = plan_addition(cut, fingerprint_of(table), 2, "3C01", "Nils");
    ASSERT_EQ(again.refusal, AdditionRefusal::none);
    EXPECT_EQ(again.appended, "");
    ASSERT_EQ(again.walk_ins.size(), 1U);
    EXPECT_EQ(again.walk_ins[0].entry, 2U);
    EXPECT_EQ(again.walk_ins[0].fingerprint, fingerprint_of(cut));
    // Another: the one cut short first, then it, each with the fingerprint up to its line.
    const AdditionPlan next = plan_addition(cut, fingerprint_of(table), 2, "3C02", "Olle");
    ASSERT_EQ(next.refusal, AdditionRefusal::none);
    EXPECT_EQ(next.appended, "3C02 Olle\n");
    ASSERT_EQ(next.walk_ins.size(), 2U);
    EXPECT_EQ(next.walk_ins[0].fingerprint, fingerprint_of(cut));
    EXPECT_EQ(next.walk_ins[1].id, "3C02");
    EXPECT_EQ(next.walk_ins[1].fingerprint, fingerprint_of(cut + "3C02 Olle\n"));
    // The cut one under another name is the ID there already; a table edited before is another.
    EXPECT_EQ(plan_addition(cut, fingerprint_of(table), 2, "3c01", "Nora").refusal, AdditionRefusal::same_id);
    EXPECT_EQ(plan_addition("3A01 Anna\n3A02 Bert\n", fingerprint_of(table), 2, "3C01", "Nils").refusal,
              AdditionRefusal::other_table);
    EXPECT_EQ(plan_addition(table, fingerprint_of(table), 3, "3C01", "Nils").refusal, AdditionRefusal::other_table);
}

TEST(WalkInCore, APlanRefusesWhatTheRulesOrTheCheckWould) {
    struct Case {
        const char* table;
        const char* id;
        AdditionRefusal refusal;
    };
    const Case cases[] = {
        {"3A01 Anna\n3A02 Bjorn\n\x1a", "3C01", AdditionRefusal::table_rules},
        {"3A01 Anna\n3A02 Bjorn\n\n", "3C01", AdditionRefusal::table_rules},
        {"3A01 Anna\n3A02 Bjorn\n", "3A0", AdditionRefusal::new_findings},
        {"3A01 Anna\n3A02 Bjorn\n", "33A01", AdditionRefusal::new_findings},
        {"3A01 Anna\n3A02 Bjorn\n", "3C-01", AdditionRefusal::new_findings},
        {"3A01 Anna\n3A02 Bjorn\n",
         "3C\x07"
         "1",
         AdditionRefusal::new_findings},
        {"3A01 Anna\n3A02 Bjorn\n", "3a02", AdditionRefusal::same_id},
        {"3A01 Anna\n3A02 Bjorn\n", "3C\v01", AdditionRefusal::whitespace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const AdditionPlan plan = plan_addition(c.table, fingerprint_of(c.table), 2, c.id, "Nils");
        EXPECT_EQ(plan.refusal, c.refusal);
        EXPECT_TRUE(plan.walk_ins.empty());
        EXPECT_EQ(plan.appended, "");
    }
    // A table that already has findings of its own takes a walk-in that adds none.
    const char* findings = "1 One\n10 Ten\n";
    EXPECT_EQ(plan_addition(findings, fingerprint_of(findings), 2, "22", "Two").refusal, AdditionRefusal::none);
}

// The lines of a roll call of two entries, on the table of fingerprint 0xA, with a walk-in
// added (fingerprint 0xB) and marked.
std::vector<JournalLine> grown_roll_call(bool with_addition) {
    std::vector<JournalLine> lines(3);
    for (JournalLine& line : lines) {
        line.roll_call = 1;
        line.identity = "00000000000000aa";
        line.desk = "north";
    }
    lines[0].event = JournalEvent::started;
    lines[0].entries = 2;
    lines[0].fingerprint = 0xA;
    lines[1].event = JournalEvent::added;
    lines[1].entry = 2;
    lines[1].id = "3C01";
    lines[1].entries = 3;
    lines[1].fingerprint = 0xB;
    lines[2].event = JournalEvent::marked;
    lines[2].entry = 2;
    lines[2].id = "3C01";
    lines[2].after = 1;
    if (!with_addition) {
        lines.erase(lines.begin() + 1);
    }
    return lines;
}

TEST(WalkInCore, AnAddLineGrowsItsRollCallOntoTheGrownTable) {
    JournalRecord record;
    record.interest.every_call_marks = true;
    for (const JournalLine& line : grown_roll_call(true)) {
        const std::optional<JournalLine> read =
            parse_journal_line(format_journal_line(line).substr(0, format_journal_line(line).size() - 1));
        ASSERT_TRUE(read.has_value());
        add_journal_line(record, *read);
    }
    const RecordedRollCall* call = roll_call_numbered(record, 1);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->entries, 3U);
    EXPECT_EQ(call->fingerprint, 0xBU);
    EXPECT_EQ(marks_of(*call), (std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_EQ(record.latest_start.entries, 3U);
    EXPECT_EQ(latest_roll_call_on(record, 0xB), call);
    EXPECT_EQ(latest_roll_call_on(record, 0xA), nullptr);

    // Without the add line the walk-in's mark lies past the table, and is left out.
    JournalRecord without;
    without.interest.every_call_marks = true;
    for (const JournalLine& line : grown_roll_call(false)) {
        add_journal_line(without, line);
    }
    EXPECT_EQ(roll_call_numbered(without, 1)->entries, 2U);
    EXPECT_EQ(roll_call_numbered(without, 1)->present, 0U);

    // A reading that asks about the grown table learns that the roll call grew onto it.
    JournalRecord asked;
    asked.interest.marks_on_table = 0xB;
    for (const JournalLine& line : grown_roll_call(true)) {
        add_journal_line(asked, line);
    }
    EXPECT_EQ(asked.grown_onto_table, (std::vector<std::size_t>{1}));
}

}  // namespace
}  // namespace tolvank
