#pragma once

// Roll calls taken apart and merged afterwards: desks without a shared directory each take
// the roll call of one table in their own, and --merge folds the marks of their journals into
// the roll call of this one. Here is which of one person's marks holds, and which lines of
// another journal enter this one.
//
// The rule: each roll call's own last mark of a person counts (its last was or mark line of
// the entry, or the last merged line from that roll call), since that is what its desks
// left in its listing. Of these marks the one made latest holds, by its time in UTC; at the
// same second present holds over absent, then the greater desk name, then the greater
// identity of its roll call, by their bytes, so that the marks are in one order whatever
// the order of the merges. A present mark is never undone by an absent one made earlier.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal_format.hpp"
#include "core/roster.hpp"

namespace tolvank {

// Seconds since 1970-01-01 UTC of a journal time, 2026-12-20T18:30:05+0100; nothing for a
// text of another form.
std::optional<std::int64_t> utc_seconds(std::string_view time);

// One roll call's last mark of an entry.
// Invariants: `after` is 0 or 1; `place` is at least 1; `origin` indexes the origins.
struct HeldMark {
    std::optional<std::int64_t> at;  // `time` in UTC; nothing, earliest of all, when it cannot be read
    std::string time;
    std::string desk;
    std::uint8_t after = 0;
    std::size_t origin = 0;  // the roll call it was made in
    std::size_t place = 0;   // its place among that roll call's was and mark lines
};

// Which line set an entry's mark last, in the journal's order.
struct MarkSetter {
    std::size_t origin = 0;
    std::size_t place = 0;  // 0: no line has set it
};

// This directory's roll call as a merge sees it: every roll call whose marks it holds, the
// last mark of each of them for every entry, and the marks its lines set in their order.
// A restored roll call goes on with the one it restores: that one's lines are read as its
// own, its marks held under its identity, and the restore's was lines, copies of them,
// hold and set no mark.
// Invariants: `origins[0]` is its own identity; `held` has `entries` lists, each with at
// most one mark per origin, the one of the highest place of its lines held here; `marks`
// and `setters` have `entries` values; `restored_places` has a value per `restored`.
struct MergedRollCall {
    std::size_t written = 0;                   // the number its lines carry
    std::size_t own_places = 0;                // its own was and mark lines read so far
    std::vector<std::string> restored;         // the roll calls it was restored from, nearest first
    std::vector<std::size_t> restored_places;  // their own was and mark lines read so far
    std::vector<std::string> origins;
    std::vector<std::vector<HeldMark>> held;
    std::vector<std::uint8_t> marks;
    std::vector<MarkSetter> setters;
};

// The roll call of `identity`, numbered `written`, on `entries` entries, before its lines are
// read; `restored` the identities of the roll calls it was restored from, nearest first.
MergedRollCall merged_roll_call(std::string_view identity, std::size_t written, std::size_t entries,
                                std::vector<std::string> restored = {});

// Adds one line of this directory's journal, in the file's order; the lines of roll calls
// other than it and those it was restored from change nothing.
void add_own_line(MergedRollCall& call, const JournalLine& line);

// A damaged line of this directory's journal, in the file's order: the was and mark lines
// of the roll call that it still shows keep their places (see places_shown()).
void add_own_damaged_line(MergedRollCall& call, std::string_view text);

// What taking another journal's roll call in has come to so far. A restored roll call
// comes with the one it restores: that one's marks and the lines merged into it, under
// their own names, and none of the restore's was lines, copies of them.
// Invariants: `restored_origins` and `restored_places` have a value per `restored`.
struct Taking {
    std::string identity;                         // the roll call taken in
    std::string origin;                           // the name its own marks are merged under (see origin_name())
    std::size_t place = 0;                        // of its own was and mark lines read so far
    std::vector<std::string> restored{};          // the roll calls it was restored from, nearest first
    std::vector<std::string> restored_origins{};  // the names their own marks are merged under
    std::vector<std::size_t> restored_places{};   // their own was and mark lines read so far
    std::size_t taken = 0;                        // lines that entered this journal
    std::size_t already = 0;                      // lines this journal held already
    std::size_t unfit = 0;                        // lines whose entry or ID is not the table's
};

// What a roll call's own marks are merged under: its identity; for one written before
// identities, which named every directory's first roll call "#1", its number with the hash
// of its first start line's time and desk.
std::string origin_name(std::string_view identity, std::string_view time, std::string_view desk);

// One line of the other journal, in its order: the merged line to append to this journal
// when it is one of a mark that this one lacks, else nothing. `roster` is the table's.
std::optional<JournalLine> take_line(MergedRollCall& call, Taking& taking, const JournalLine& line,
                                     const Roster& roster);

// A damaged line of the other journal, in its order, skipped: the was and mark lines of
// the roll calls taken that it still shows keep their places.
void skip_damaged_line(Taking& taking, std::string_view text);

// How many was and mark lines of the roll call `identity` the damaged line `text` shows:
// lines glued together, or one edited or cut after its identity. Each keeps its place among
// the roll call's lines, as in a whole copy of the journal, so that the lines after it keep
// theirs. No field holds a tab, and an event is 11 fields before its identity.
std::size_t places_shown(std::string_view text, std::string_view identity);

// The mark that holds of `marks`, by the rule; null when there is none.
const HeldMark* holding_mark(const std::vector<HeldMark>& marks, const std::vector<std::string>& origins);

// The kept lines that make each entry's mark the one that holds, where a line of another
// mark set it last; the call's marks follow them. Each carries the time and desk of the
// mark it keeps.
std::vector<JournalLine> kept_lines(MergedRollCall& call, const Roster& roster);

// A person marked differently at two roll calls: the mark that holds and one that does not.
struct Conflict {
    std::size_t entry = 0;
    const HeldMark* kept = nullptr;
    const HeldMark* other = nullptr;
};

// Every conflict of the roll call, by entry, the others of one entry latest first.
std::vector<Conflict> conflicts_of(const MergedRollCall& call);

}  // namespace tolvank
