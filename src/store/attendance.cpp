// One desk's roll call on the disk: a mark recorded under the desks' mark lock, journal
// line first, then the listing's byte.
#include "store/attendance.hpp"

#include <cassert>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/journal_format.hpp"
#include "core/rules.hpp"

namespace tolvank {

namespace {

// This desk's roll call as the journal records it, with its marks; nothing when it cannot say.
std::optional<RecordedRollCall> recorded_call(const Journal& journal, const Roster& roster) {
    if (journal.identity.empty()) {
        return std::nullopt;
    }
    std::optional<RecordedRollCall> call = read_roll_call_named(kJournalName, journal.identity);
    if (call.has_value() && call->entries != entry_count(roster)) {
        return std::nullopt;
    }
    return call;
}

// The listing put at its place again from the record, once no other desk is in the middle
// of a mark; false when it could not be now (another desk's hold, or a failed write), to be
// tried again at the next look.
bool put_listing_back(Attendance& attendance, Roster& roster) {
    if (!try_hold_marks(attendance.desks)) {
        return false;
    }
    bool put_back = false;
    if (listing_replaced(attendance.listing)) {
        take_marks_from_file(attendance.listing, roster, true);  // what the file written so far holds
        if (const std::optional<RecordedRollCall> call = recorded_call(attendance.journal, roster)) {
            std::vector<std::uint8_t> marks = marks_of(*call);
            for (const UnwrittenMark& unwritten : attendance.listing.unwritten) {
                marks[unwritten.entry] = roster.marks[unwritten.entry];  // this desk's own, not yet in any file
            }
            roster.marks = std::move(marks);
        }
        put_back = relist(attendance.listing, roster);
    }
    release_marks(attendance.desks);
    return put_back;
}

// The marks of the file taken into `roster` when the file or the journal has changed since
// this desk last saw them: a change time may stay the same for a few milliseconds, but the
// journal grows with every mark.
void take_changed_marks(Attendance& attendance, Roster& roster) {
    const off_t journal = journal_size(attendance.desks);
    take_marks_from_file(attendance.listing, roster, journal != attendance.seen_journal_size);
    attendance.seen_journal_size = journal;
}

// The marks that other desks have journaled since this desk last looked, taken into
// `roster`: the journal's new lines alone, so that a look costs what was added, not the
// table. Own lines come back too, in their place among the others', which keeps the order
// of the roll call. Without byte-range locks no other desk marks; the listing alone is
// looked at, as when the journal cannot be read.
void take_journaled_marks(Attendance& attendance, Roster& roster) {
    if (attendance.seen_journal_size < 0 || attendance.journal.read_fd < 0) {
        take_changed_marks(attendance, roster);
        return;
    }
    if (journal_size(attendance.desks) == attendance.seen_journal_size) {
        return;
    }
    struct Context {
        const Journal& journal;
        Roster& roster;
    } context{attendance.journal, roster};
    attendance.seen_journal_size = lines_since(
        attendance.journal, attendance.seen_journal_size,
        [](void* at, const JournalLine& line) {
            Context& c = *static_cast<Context*>(at);
            if (sets_a_mark(line.event) && line.identity == c.journal.identity && line.entry < entry_count(c.roster) &&
                line.after <= 1) {
                c.roster.marks[line.entry] = line.after;
            }
        },
        &context);
}

// The desks' mark lock, waited for a second at most, for a step outside the key loop (a
// join's start, a desk's end); false when another desk holds it that long.
bool hold_marks_briefly(const DeskLock& desks) {
    constexpr int kTries = 100;
    constexpr auto kPause = std::chrono::milliseconds(10);
    for (int tries = 0; !try_hold_marks(desks); ++tries) {
        if (tries == kTries) {
            return false;
        }
        std::this_thread::sleep_for(kPause);
    }
    return true;
}

// The marks that a failed write left out of the listing, less those another desk has marked
// since, as the journal's lines after the failure tell: written again, this desk's would
// undo that desk's mark in the listing.
void drop_overtaken_listing_marks(Attendance& attendance) {
    Listing& listing = attendance.listing;
    if (listing.unwritten.empty() || attendance.listing_behind_since < 0) {
        return;
    }
    others_marks_since(
        attendance.journal, attendance.listing_behind_since,
        [](void* at, std::size_t entry) {
            std::vector<UnwrittenMark>& unwritten = *static_cast<std::vector<UnwrittenMark>*>(at);
            std::erase_if(unwritten, [entry](const UnwrittenMark& mark) { return mark.entry == entry; });
        },
        &listing.unwritten);
}

// Notes from where the journal tells what other desks marked while the listing lacks marks
// of this desk; nothing to note once it lacks none.
void note_listing_behind(Attendance& attendance) {
    if (attendance.listing.unwritten.empty()) {
        attendance.listing_behind_since = -1;
    } else if (attendance.listing_behind_since < 0) {
        attendance.listing_behind_since = journal_length(attendance.journal);
    }
}

// The lines this desk could not write before, less the marks another desk has overtaken
// since: the listing holds the mark the roll call has now.
void drop_overtaken(Attendance& attendance, const Roster& roster) {
    struct Context {
        const Listing& listing;
        const Roster& roster;
    } context{attendance.listing, roster};
    drop_overtaken_marks(
        attendance.journal,
        [](void* at, std::size_t entry, std::uint8_t after) {
            const Context& c = *static_cast<const Context*>(at);
            const std::optional<std::uint8_t> now = mark_in_file(c.listing, c.roster, entry);
            return !now.has_value() || *now == after;
        },
        &context);
}

}  // namespace

bool take_walk_ins(Attendance& attendance, Roster& roster) {
    const off_t size = journal_length(attendance.journal);
    if (attendance.walk_ins_read_to < 0 || size <= attendance.walk_ins_read_to) {
        return false;
    }
    struct Context {
        Attendance& attendance;
        Roster& roster;
        bool grown = false;
        bool unlisted = false;  // an addition whose listing line is not there: looked at again next time
    } context{attendance, roster};
    const off_t read_to = lines_since(
        attendance.journal, attendance.walk_ins_read_to,
        [](void* at, const JournalLine& line) {
            Context& c = *static_cast<Context*>(at);
            if (c.unlisted || line.event != JournalEvent::added || line.identity != c.attendance.journal.identity ||
                line.entry != entry_count(c.roster)) {
                return;
            }
            const std::optional<ListedWalkIn> listed = listed_walk_in(c.attendance.listing, c.roster, line.id);
            if (!listed.has_value() || !add_entry(c.roster, line.id, listed->name)) {
                c.unlisted = true;
                return;
            }
            c.roster.marks.back() = listed->mark;
            c.grown = true;
        },
        &context);
    if (!context.unlisted) {
        attendance.walk_ins_read_to = read_to;
    }
    return context.grown;
}

bool look_at_marks(Attendance& attendance, Roster& roster) {
    take_walk_ins(attendance, roster);
    if (listing_replaced(attendance.listing)) {
        return put_listing_back(attendance, roster);
    }
    take_journaled_marks(attendance, roster);
    return false;
}

void note_marks_seen(Attendance& attendance) {
    attendance.seen_journal_size = journal_size(attendance.desks);
    if (attendance.walk_ins_read_to < 0) {
        attendance.walk_ins_read_to = journal_length(attendance.journal);  // the desk's table holds those before
    }
}

bool bring_listing_up(Attendance& attendance, Roster& roster) {
    // No desk is in the middle of a mark while this one holds the lock: the journal then holds
    // every mark on record, and the listing lags only where a desk stopped between the two.
    if (!hold_marks_briefly(attendance.desks)) {
        return true;  // a desk holds it long: the listing stays as the desks keep it
    }
    take_marks_from_file(attendance.listing, roster, true);
    bool written = true;
    const std::optional<RecordedRollCall> call = recorded_call(attendance.journal, roster);
    if (call.has_value() && lags_behind(*call, roster.marks)) {
        const std::vector<std::uint8_t> marks = marks_of(*call);
        for (std::size_t entry = 0; entry < marks.size(); ++entry) {
            if (marks[entry] != roster.marks[entry]) {
                roster.marks[entry] = marks[entry];
                written = record_mark(attendance.listing, entry, marks[entry], false) && written;
            }
        }
    }
    release_marks(attendance.desks);
    return written;
}

bool hold_for_answer(Attendance& attendance, Roster& roster, std::size_t entry) {
    assert(!attendance.holding && entry < entry_count(roster));
    if (!try_hold_marks(attendance.desks)) {
        return false;
    }
    // Every journaled mark comes before this one: the marks shown after it must not go back
    // to one of them. The listing's byte is the roll call's, a mark the journal could not
    // take included.
    take_journaled_marks(attendance, roster);
    take_mark_from_file(attendance.listing, roster, entry);
    attendance.holding = true;
    attendance.held_entry = entry;
    attendance.held_mark = roster.marks[entry];
    return true;
}

RecordedMark record_answer(Attendance& attendance, const Roster& roster, const std::size_t* marked) {
    RecordedMark recorded;
    if (marked != nullptr) {
        assert(attendance.holding && *marked == attendance.held_entry);
        const bool journal_failed_before = attendance.journal.failed;
        const bool listing_failed_before = attendance.listing.failed;
        drop_overtaken(attendance, roster);
        recorded.on_record = journal_mark(attendance.journal, roster, *marked, attendance.held_mark);
        drop_overtaken_listing_marks(attendance);
        // Once the journal holds the mark, a start puts it back into a listing that lost it:
        // the listing's byte need not wait for the disk.
        recorded.listed = record_mark(attendance.listing, *marked, roster.marks[*marked], !recorded.on_record);
        recorded.journal_failed_first = !recorded.on_record && !journal_failed_before;
        recorded.listing_failed_first = !recorded.listed && !listing_failed_before;
        recorded.listing_still_behind = listing_failed_before && attendance.listing.state != ListingState::current;
        note_listing_behind(attendance);
    }
    let_go(attendance);
    return recorded;
}

void let_go(Attendance& attendance) {
    if (attendance.holding) {
        release_marks(attendance.desks);
        attendance.holding = false;
    }
}

EndedAttendance end_attendance(Attendance& attendance, Roster& roster) {
    let_go(attendance);
    EndedAttendance ended;
    take_walk_ins(attendance, roster);
    take_journaled_marks(attendance, roster);
    take_changed_marks(attendance, roster);  // the totals of the roll call, from every desk
    // The end line, what is still pending of the journal and of the listing, go in between
    // two desks' marks, as a mark does. Waited for a moment only when this desk has marks
    // left to write, which another desk's mark could overtake meanwhile; an end line alone
    // undoes no mark, and an end signal ends the run at once.
    const bool owes = !attendance.journal.pending.empty() || !attendance.listing.unwritten.empty();
    const bool held = owes ? hold_marks_briefly(attendance.desks) : try_hold_marks(attendance.desks);
    const bool journal_failed_before = attendance.journal.failed;
    drop_overtaken(attendance, roster);
    ended.journal_failed_first = !journal_end(attendance.journal, roster) && !journal_failed_before;
    drop_overtaken_listing_marks(attendance);
    ended.listing_written = finish_listing(attendance.listing);
    if (held) {
        release_marks(attendance.desks);
    }
    ended.journaled = close_journal(attendance.journal);
    return ended;
}

}  // namespace tolvank
