#pragma once

// The journal file tolvank.log: opened for appending, each event's lines added in one
// write and flushed to the disk, and read back for the history, a restore and the report.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal_format.hpp"
#include "core/journal_tail.hpp"
#include "core/roster.hpp"
#include "core/walk_in.hpp"

namespace tolvank {

// The journal as one desk writes it.
// Invariants: `fd` is -1 or open for appending, `read_fd` -1 or open for reading the same
// file; `roll_call` and `identity` are set before any line is written; `pending` is empty
// unless `failed`; `fd` is -1 only once `failed` (the journal could not be opened).
struct Journal {
    int fd = -1;
    int read_fd = -1;           // to see how the file ends before each append
    bool failed = false;        // the journal could not be opened, or a write or flush of this run failed
    std::string pending;        // this desk's lines that a failed append left off the record
    bool needs_header = false;  // the journal is one from before checks: its lines from now on get the header
    std::string desk;           // what every line of this desk names it
    std::size_t roll_call = 0;  // the number of the roll call this desk's lines belong to
    std::string identity;       // and its identity
};

// Opens tolvank.log in the current directory for appending, creating it when it is
// missing, and names the desk. A journal that cannot be opened comes back failed.
Journal open_journal();

// The desk's name: TOLVANK_DESK when it is set and not empty (control bytes made '_'),
// else the name of the terminal on standard input without /dev/, else "pid N".
std::string desk_name();

// The time now, to the second, in local time with its offset from UTC: 2026-12-20T18:30:05+0100.
std::string local_time_now();

// Appends `lines` after those still pending, with one write, and flushes them to the
// disk; false when that fails, the lines that did not go out whole then kept pending for
// the next append (those that did are in the file, flushed or not, and stay once). The caller
// holds the mark lock where desks share the journal: the file is looked at first, an empty
// one getting its header and one that ends in a cut line a line feed, whichever desk cut it.
bool append_to_journal(Journal& journal, std::string_view lines);

// Leaves out of the lines still pending each mark that has been overtaken: whose entry
// `still_marked(context, entry, after)` says holds another mark now, another desk having
// marked that person since. Written after that desk's line, it would undo its mark in the
// record; left out, the mark stays one that was not on record, as the desk said.
void drop_overtaken_marks(Journal& journal, bool (*still_marked)(void* context, std::size_t entry, std::uint8_t after),
                          void* context);

// The size of the journal now; -1 when it cannot say.
off_t journal_length(const Journal& journal);

// Each mark line of another desk in this desk's roll call that the journal holds from byte
// `from` on, given to `take`: what other desks have marked since.
void others_marks_since(const Journal& journal, off_t from, void (*take)(void* context, std::size_t entry),
                        void* context);

// Each whole line that the journal holds from byte `from` on, given to `take`; where the
// lines read end, a line cut short not counted, which is where the next reading starts.
// What changed since a desk last looked costs the lines added since, whatever the table's size.
off_t lines_since(const Journal& journal, off_t from, void (*take)(void* context, const JournalLine& line),
                  void* context);

// The additions of `walk_ins` to this desk's roll call, on the table `table_name`, in one
// append, flushed to the disk.
bool journal_walk_ins(Journal& journal, const char* table_name, const std::vector<WalkIn>& walk_ins);

// True when this desk has lines that are not on record: a failed append not yet made
// good, or a journal that could not be opened.
bool journal_behind(const Journal& journal);

// 64 bits from the system's random source, for a roll call's identity.
std::uint64_t random_bits();

// The roll calls of the journal `name`, keeping what `interest` asks for, read a piece at
// a time with each line's length bounded; nothing when there is no journal to read.
std::optional<JournalRecord> read_journal(const char* name, const JournalInterest& interest = {});

// The journal `name` read from its end as far as a new roll call's number needs (see
// JournalTail); nothing when there is no journal to read.
std::optional<JournalTail> read_journal_tail(const char* name);

// The roll call of `identity` in the journal `name`, with its marks, read twice so that no
// other roll call's marks are kept: once for its number, once for it; nothing when the
// journal has none.
std::optional<RecordedRollCall> read_roll_call_named(const char* name, std::string_view identity);

// The time and desk of the latest mark of `entry` in the roll call of `identity`, read
// from the journal `name`; false when it holds none (the entry present from the start).
bool last_mark_of(const char* name, std::string_view identity, std::size_t entry, std::string& time, std::string& desk);

// Writes the first line of this desk's roll call (event `event`, with `from` for a restore)
// and a "was" line per present entry. A resume continues the latest roll call of the
// journal whose marks the listing has, a join the latest on the table, taking its number
// and identity; either starts a new one, of a new identity, when there is none.
bool start_journal(Journal& journal, JournalEvent event, const char* table_name, const Roster& roster,
                   std::uint64_t fingerprint, std::size_t from = 0);

// A confirmed mark of entry `entry`, from `before` to what the roster has now.
bool journal_mark(Journal& journal, const Roster& roster, std::size_t entry, std::uint8_t before);

// The desk's end, with its totals.
bool journal_end(Journal& journal, const Roster& roster);

// Closes the journal; false when any write of it failed.
bool close_journal(Journal& journal);

}  // namespace tolvank
