#pragma once

// A walk-in: a person added to a roll call that has begun, appended to its table as a line of
// the table's rules. What an addition appends, and why one is refused, from the bytes alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster.hpp"
#include "core/table_check.hpp"

namespace tolvank {

// Appends an entry of `id` and `name`, absent, after the last. False, the roster as it was,
// when the fields break the roster's rules (empty, whitespace, a zero byte), the roster is
// full (kMaxEntries) or the memory runs out.
bool add_entry(Roster& roster, std::string_view id, std::string_view name);

// One addition to the journal: the walk-in as entry `entry`, which makes the table's entries
// `entry` + 1 and its fingerprint `fingerprint`, the hash of its bytes up to the walk-in's line.
struct WalkIn {
    std::size_t entry = 0;
    std::string id;
    std::string name;
    std::uint64_t fingerprint = 0;
};

enum class AdditionRefusal : std::uint8_t {
    none,
    whitespace,    // the ID or the name is empty or holds whitespace
    other_table,   // the table is not the roll call's, nor the roll call's with whole lines after it
    same_id,       // the ID is in the table already, letter case aside: `holder` has it
    full,          // the table has kMaxEntries entries
    table_rules,   // the table's rules would not load the line as that entry (a Ctrl-Z, a blank line, a zero byte)
    new_findings,  // the grown table has findings the table had not: `findings`
};

// What an addition does to a table of the roll call's. The table is the roll call's bytes,
// maybe with whole lines after them: entries appended by an addition that was cut short (a
// kill before its journal line), which are finished first, as `walk_ins` before the new one.
// Invariants: with `refusal` none, `walk_ins` is not empty, its entries follow the roll
// call's one by one, and `grown` is the table's roster once `appended` is written after its
// bytes; `appended` is empty when the walk-in is among those cut short (the addition done
// once more finishes it), else one line of the table's line ends.
struct AdditionPlan {
    AdditionRefusal refusal = AdditionRefusal::none;
    std::string appended;
    std::vector<WalkIn> walk_ins;
    Roster before;  // the roll call's table, as the bytes of its fingerprint load
    Roster grown;
    std::size_t entries_before = 0;  // the roll call's entries before the walk-ins
    std::size_t holder = 0;          // for same_id: the entry of that ID, with its fields
    std::string holder_id;
    std::string holder_name;
    std::vector<Finding> findings;  // for new_findings: on the grown table, as --check says them
};

// Plans the addition of `id` and `name` to the roll call whose table has the fingerprint
// `roll_call_fingerprint` and `roll_call_entries` entries, on the table's bytes `table`
// read whole. Whether the ID lies inside another, or another inside it, and every other rule,
// are the table check's.
AdditionPlan plan_addition(std::string_view table, std::uint64_t roll_call_fingerprint, std::size_t roll_call_entries,
                           std::string_view id, std::string_view name);

// The bytes of the table's prefix whose fingerprint is `fingerprint`, ending at a line end or
// just before one, or at the end; npos when no such prefix is there.
std::size_t prefix_of_fingerprint(std::string_view table, std::uint64_t fingerprint);

}  // namespace tolvank
