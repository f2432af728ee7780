#pragma once

// One desk's roll call on the disk: the listing, the journal and the desks' locks, as the
// start sequence of a new roll call, a resume, a join or a restore put them together. The
// key loop reaches the disk through it alone: the marks as they stand, a mark recorded as
// one step across desks, and the end.

#include <cstddef>
#include <cstdint>

#include "core/roster.hpp"
#include "store/desk_locks.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"

namespace tolvank {

// Invariants: `listing` and `journal` are this desk's, opened under `desks`; while
// `holding`, `held_entry` is an entry of the roster and `held_mark` its mark as it was on
// the disk when the hold began.
struct Attendance {
    DeskLock desks;
    Listing listing;
    Journal journal;
    off_t seen_journal_size = -1;     // how far this desk has taken the journal's marks; -1: the listing's alone
    off_t listing_behind_since = -1;  // the journal's size when the listing first lacked a mark of this desk
    off_t walk_ins_read_to = -1;      // the journal's lines before it were looked at for walk-ins
    bool holding = false;             // the marks are held for the answer about `held_entry`
    std::size_t held_entry = 0;
    std::uint8_t held_mark = 0;
};

// What became of one mark. It is on record once its journal line is on the disk; the
// listing's byte follows it (flushed only when the journal could not take it).
struct RecordedMark {
    bool on_record = true;              // the journal holds it
    bool listed = true;                 // the listing holds it
    bool journal_failed_first = false;  // the journal's first failure of the run, now
    bool listing_failed_first = false;  // the listing's first failure of the run, now
    bool listing_still_behind = false;  // the listing lacks a mark since an earlier failure
};

// Grows the roster by the walk-ins that additions to this roll call have journaled since
// the desk last looked, each after its last entry, as the listing names it; true when it grew.
bool take_walk_ins(Attendance& attendance, Roster& roster);

// Brings the roster's entries (take_walk_ins()) and marks up to the roll call's, which
// other desks and additions may have changed;
// the marks this desk has not yet written stay as they are. When the listing's place holds
// another file than the one this desk writes, or none (the listing replaced or removed
// while the roll call runs), the listing is put there again from the record (the journal's
// marks of this roll call, else this desk's) under the desks' mark lock: true then.
bool look_at_marks(Attendance& attendance, Roster& roster);

// Notes the marks as they stand as seen: once the desk's listing holds them all, at its start.
void note_marks_seen(Attendance& attendance);

// For a desk that joins, once its journal names the roll call: the marks that the journal
// holds and the listing lacks (a desk stopped between the two) written into the listing,
// under the desks' mark lock, waited for a second at most. False when a write failed.
bool bring_listing_up(Attendance& attendance, Roster& roster);

// For the answer to a question about `entry`: holds the marks of every desk, without
// waiting, and reads the entry's mark as it stands. False while another desk holds them.
bool hold_for_answer(Attendance& attendance, Roster& roster, std::size_t entry);

// After the answer: records the mark it set, when it set one (`marked`), whose new value
// the roster holds, and lets go of the hold.
RecordedMark record_answer(Attendance& attendance, const Roster& roster, const std::size_t* marked);

// Lets go of the hold without a mark.
void let_go(Attendance& attendance);

// The end of this desk: the roll call's marks taken into `roster` for the totals, the
// listing finished, the end journaled, both files closed.
struct EndedAttendance {
    bool listing_written = true;        // every mark of the run reached the listing
    bool journaled = true;              // every line of the run reached the journal
    bool journal_failed_first = false;  // the journal's first failure of the run was its end line
};
EndedAttendance end_attendance(Attendance& attendance, Roster& roster);

}  // namespace tolvank
