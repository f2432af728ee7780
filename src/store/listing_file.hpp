#pragma once

// The attendance listing in tolvank.dat: its format, and the file kept current through the
// roll call.

#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <string>
#include <string_view>
#include <vector>

#include "core/listing_format.hpp"
#include "core/roster.hpp"

namespace tolvank {

// Writes the attendance listing to `fd` from its start. Returns false when a write
// fails; a descriptor of -1 writes nothing.
bool write_listing(const Roster& roster, int fd);

// Flushes what was written to `fd` to the disk; a device or pipe has nothing to flush.
bool sync_to_disk(int fd);

// Writes all of `bytes` at the file offset of `fd`, however many calls it takes (one, for a
// regular file, which O_APPEND puts at the end as one piece); a signal that cuts a write
// short is no failure.
bool write_all(int fd, std::string_view bytes);

// A file put in place of another in one step: written beside `place` (its name and
// ".new"), flushed to the disk, then renamed over it, so that whoever reads `place` sees
// the old file or the new one whole, never a piece. open_beside() creates the file
// beside, afresh; put_in_place() flushes and renames it, and on failure removes it and
// leaves `place` as it was; discard_beside() removes it when its write failed. The
// descriptor stays the caller's to close.
int open_beside(const std::string& place);
bool put_in_place(int fd, const std::string& place);
void discard_beside(const std::string& place);

// The listing file, kept current through the roll call so that a kill or a power cut
// loses no confirmed mark: written whole once the roster is loaded, then each mark written
// in place, one byte, and flushed to the disk before it is confirmed.
//
// A listing with a `place` is never seen half-written there: its whole write goes to a
// file beside it (the place's name and ".new"), is flushed to the disk and only then
// renamed into place; `fd` is that file from then on. A listing without one (a device,
// a file the caller opened, a desk that joined) is written whole in place.
//
// Several desks may keep one listing current, each its own marks: so once the whole
// listing is on the disk, a failed write is mended by writing again the marks this desk
// made since (`unwritten`), never the whole listing from what this desk knows. Only while
// no whole listing has reached the disk (`whole_missing`) is it written whole, since then
// no other desk can have joined it.
//
// Invariants: `roster` is set by start_listing() whenever the listing has a file;
// `behind` implies `failed`, and `whole_missing` or `unwritten` not empty implies
// `behind`; with a `place`, `fd` is -1 until a whole listing is there.
struct Listing {
    int fd = -1;                         // the open listing file; -1 for none yet
    std::string place;                   // where a whole write is renamed to; empty: written to `fd`
    const Roster* roster = nullptr;      // what a whole write writes
    bool failed = false;                 // some write or flush of this run went wrong
    bool behind = false;                 // the file may lack a mark of this desk
    bool whole_missing = false;          // no whole listing has reached the disk yet
    bool written_by_another = false;     // a desk that joined: the listing is there already
    std::vector<std::size_t> unwritten;  // entries whose marks this desk set since the last good write
    // To see another desk's marks: the file's change time when this desk last read or
    // wrote it, and the size then of a file that every mark makes longer (the journal),
    // since a change time may stay the same for a few milliseconds.
    int growing_fd = -1;
    struct timespec seen_change {};
    off_t seen_growth = -1;
};

// True when the listing has a file to write, or a place to put one.
inline bool has_file(const Listing& listing) {
    return listing.fd >= 0 || !listing.place.empty();
}

// Writes the whole listing, every mark as `roster` has it, without flushing it to the disk.
// Here and in record_mark(), false when the write failed; the listing says nothing itself,
// so that whoever prints the dialogue reports the failure in its place.
bool start_listing(Listing& listing, const Roster& roster);

// Writes entry `entry`'s mark, which the roster already holds, into the file (the whole
// file when it is behind) and flushes it to the disk.
bool record_mark(Listing& listing, std::size_t entry, std::uint8_t mark);

// Takes the marks of the file into `roster`, when the file has changed since this desk
// last saw it (another desk has marked someone): every entry's mark as the file has it,
// but for the marks this desk has not written yet, which stay as they are. Nothing
// changes when the file is not a whole listing of the roster.
void take_marks_from_file(Listing& listing, Roster& roster);

// Reads entry `entry`'s mark from the file into `roster`, as another desk may have set
// it; nothing changes when this desk has a mark of it not yet written, or the file
// cannot be read.
void take_mark_from_file(const Listing& listing, Roster& roster, std::size_t entry);

// Closes the listing, after writing it whole once more if it is behind; false when any
// write since start_listing() failed, or the closing did. A listing without a file or a
// place (the default one) writes nothing, here as in the functions above.
bool finish_listing(Listing& listing);

}  // namespace tolvank
