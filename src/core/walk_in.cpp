// A walk-in added to a roster, and an addition to a table planned from its bytes, the
// table's loader and its check deciding what the grown table is.
#include "core/walk_in.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/byte_rules.hpp"
#include "core/journal_format.hpp"
#include "core/rules.hpp"
#include "core/table_source.hpp"

namespace tolvank {

namespace {

// An empty field, or one that whitespace or a zero byte would end before its end.
bool breaks_a_field(std::string_view field) {
    return field.empty() ||
           std::any_of(field.begin(), field.end(), [](char c) { return c == '\0' || is_table_space(c); });
}

bool loads(Roster& roster, std::string_view bytes) {
    BytesReader reader{bytes};
    return load_roster(roster, bytes_source(reader)) == Loading::loaded;
}

bool same_id(std::string_view one, std::string_view other) {
    return one.size() == other.size() && std::equal(one.begin(), one.end(), other.begin(),
                                                    [](char a, char b) { return fold_case(a) == fold_case(b); });
}

// The first `count` entries of both, field by field.
bool same_entries(const Roster& one, const Roster& other, std::size_t count) {
    for (std::size_t entry = 0; entry < count; ++entry) {
        if (id_of(one, entry) != id_of(other, entry) || name_of(one, entry) != name_of(other, entry)) {
            return false;
        }
    }
    return true;
}

// The table's line end, as its first line has it: an added line ends as the others do.
std::string_view line_end_of(std::string_view table) {
    const std::size_t end = table.find('\n');
    return end != std::string_view::npos && end > 0 && table[end - 1] == '\r' ? "\r\n" : "\n";
}

// What separates the ID from the name on the table's first line, when it is one space or one
// tab, so that an added line looks like the others; else a tab.
std::string_view separator_of(std::string_view table) {
    const std::size_t id_end = table.find_first_of(" \t\n");
    if (id_end == std::string_view::npos || table[id_end] == '\n' || id_end + 1 >= table.size()) {
        return "\t";
    }
    const bool single = !is_table_space(table[id_end + 1]);
    return single && table[id_end] == ' ' ? " " : "\t";
}

// What the check finds in the grown table and not in the roll call's.
std::vector<Finding> findings_added(std::string_view before, const Roster& roster_before, std::string_view after,
                                    const Roster& roster_after) {
    std::vector<std::pair<std::size_t, std::string>> known;
    for (Finding& finding : check_table_bytes(before, false, &roster_before).findings) {
        known.emplace_back(finding.line, std::move(finding.text));
    }
    std::sort(known.begin(), known.end());
    std::vector<Finding> added;
    for (Finding& finding : check_table_bytes(after, false, &roster_after).findings) {
        if (!std::binary_search(known.begin(), known.end(), std::pair{finding.line, finding.text})) {
            added.push_back(std::move(finding));
        }
    }
    return added;
}

// The walk-ins of the grown table: each entry after the roll call's, with the fingerprint of
// the bytes up to its line's end. False when a line after the roll call's holds no entry of
// its own, which no addition writes.
bool list_walk_ins(AdditionPlan& plan, std::string_view grown, std::size_t prefix) {
    Fingerprint fingerprint;
    add_to_fingerprint(fingerprint, grown.substr(0, prefix));
    std::size_t at = prefix;
    if (prefix > 0 && grown[prefix - 1] != '\n') {
        // The roll call's last line had no line end: the bytes after it begin with one.
        const std::size_t end = grown.find('\n', prefix);
        if (end == std::string_view::npos) {
            return false;
        }
        add_to_fingerprint(fingerprint, grown.substr(prefix, end + 1 - prefix));
        at = end + 1;
    }
    for (std::size_t entry = plan.entries_before; entry < entry_count(plan.grown); ++entry) {
        const std::size_t end = grown.find('\n', at);
        if (end == std::string_view::npos) {
            return false;
        }
        add_to_fingerprint(fingerprint, grown.substr(at, end + 1 - at));
        at = end + 1;
        plan.walk_ins.push_back({entry, std::string(id_of(plan.grown, entry)), std::string(name_of(plan.grown, entry)),
                                 fingerprint_of(fingerprint)});
    }
    return at == grown.size();
}

AdditionPlan refused(AdditionPlan plan, AdditionRefusal refusal) {
    plan.refusal = refusal;
    plan.walk_ins.clear();
    plan.appended.clear();
    return plan;
}

}  // namespace

bool add_entry(Roster& roster, std::string_view id, std::string_view name) {
    if (breaks_a_field(id) || breaks_a_field(name) || entry_count(roster) >= kMaxEntries) {
        return false;
    }
    const std::size_t end = roster.id_starts.back();
    const std::size_t grown = end + id.size() + 1 + name.size() + roster.name_gap;
    if (grown > UINT32_MAX - kTextSlack) {
        return false;
    }
    auto* const text = static_cast<char*>(std::malloc(grown + kTextSlack));
    if (text == nullptr) {
        return false;
    }
    try {
        roster.id_starts.reserve(roster.id_starts.size() + 1);
        roster.name_starts.reserve(roster.name_starts.size() + 1);
        roster.marks.reserve(roster.marks.size() + 1);
    } catch (const std::bad_alloc&) {
        std::free(text);
        return false;
    }
    if (end > 0) {
        std::memcpy(text, roster.text.get(), end);
    }
    char* at = std::copy(id.begin(), id.end(), text + end);
    *at++ = '\0';
    at = std::copy(name.begin(), name.end(), at);
    *at++ = '\0';
    if (roster.name_gap == 2) {
        *at++ = '\n';  // as the loader leaves the line feed of a CR LF table
    }
    std::memset(at, 0, kTextSlack);
    roster.text.reset(text);
    roster.name_starts.push_back(static_cast<std::uint32_t>(end + id.size() + 1));
    roster.id_starts.push_back(static_cast<std::uint32_t>(grown));
    roster.marks.push_back(0);
    assert(holds_its_invariants(roster));
    return true;
}

std::size_t prefix_of_fingerprint(std::string_view table, std::uint64_t fingerprint) {
    Fingerprint so_far;
    for (std::size_t at = 0;;) {
        const std::size_t end = table.find('\n', at);
        const std::size_t stop = end == std::string_view::npos ? table.size() : end;
        add_to_fingerprint(so_far, table.substr(at, stop - at));
        if (fingerprint_of(so_far) == fingerprint) {
            return stop;
        }
        if (end == std::string_view::npos) {
            return std::string_view::npos;
        }
        add_to_fingerprint(so_far, "\n");
        if (fingerprint_of(so_far) == fingerprint) {
            return end + 1;
        }
        at = end + 1;
    }
}

AdditionPlan plan_addition(std::string_view table, std::uint64_t roll_call_fingerprint, std::size_t roll_call_entries,
                           std::string_view id, std::string_view name) {
    AdditionPlan plan;
    plan.entries_before = roll_call_entries;
    if (breaks_a_field(id) || breaks_a_field(name)) {
        return refused(std::move(plan), AdditionRefusal::whitespace);
    }
    const std::size_t prefix = prefix_of_fingerprint(table, roll_call_fingerprint);
    Roster& before = plan.before;
    Roster now;
    if (prefix == std::string_view::npos || !loads(before, table.substr(0, prefix)) ||
        entry_count(before) != roll_call_entries || !loads(now, table) || entry_count(now) < roll_call_entries ||
        !same_entries(before, now, roll_call_entries)) {
        return refused(std::move(plan), AdditionRefusal::other_table);
    }
    // The ID once more after the roll call's entries, with the same name: an addition cut
    // short, which this one finishes.
    std::size_t finished = entry_count(now);
    for (std::size_t entry = 0; entry < entry_count(now); ++entry) {
        if (same_id(id_of(now, entry), id)) {
            if (entry < roll_call_entries || name_of(now, entry) != name) {
                plan.holder = entry;
                plan.holder_id = id_of(now, entry);
                plan.holder_name = name_of(now, entry);
                return refused(std::move(plan), AdditionRefusal::same_id);
            }
            finished = entry;
        }
    }
    std::string grown(table);
    if (finished == entry_count(now)) {
        if (entry_count(now) >= kMaxEntries) {
            return refused(std::move(plan), AdditionRefusal::full);
        }
        const std::string_view line_end = line_end_of(table);
        if (!table.empty() && !table.ends_with('\n')) {
            plan.appended += line_end;
        }
        plan.appended.append(id).append(separator_of(table)).append(name).append(line_end);
        grown += plan.appended;
        const std::size_t last = entry_count(now);
        if (!loads(plan.grown, grown) || entry_count(plan.grown) != last + 1 || id_of(plan.grown, last) != id ||
            name_of(plan.grown, last) != name) {
            return refused(std::move(plan), AdditionRefusal::table_rules);
        }
    } else {
        plan.grown = std::move(now);
    }
    plan.findings = findings_added(table.substr(0, prefix), before, grown, plan.grown);
    if (!plan.findings.empty()) {
        return refused(std::move(plan), AdditionRefusal::new_findings);
    }
    if (!list_walk_ins(plan, grown, prefix)) {
        return refused(std::move(plan), AdditionRefusal::table_rules);
    }
    return plan;
}

}  // namespace tolvank
