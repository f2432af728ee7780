#pragma once

// The attendance listing in tolvank.dat: its format, and the file kept current through the
// roll call.

#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_format.hpp"
#include "core/roster.hpp"

namespace tolvank {

// Writes the attendance listing to `fd` from its start. Returns false when a write
// fails; a descriptor of -1 writes nothing.
bool write_listing(const Roster& roster, int fd);

// The listing file, kept current through the roll call so that a kill or a power cut
// loses no confirmed mark: written whole once the roster is loaded, then each mark written
// in place, one byte, and flushed to the disk unless the journal holds it already.
//
// A listing with a `place` is never seen half-written there: its whole write goes to a
// file beside it, is flushed to the disk and only then renamed into place; `fd` is that
// file from then on. A listing without one (a device, a desk that joined) is written in
// place.
//
// Several desks may keep one listing current, each its own marks: so once the whole
// listing is on the disk, a failed write is mended by writing again the marks this desk
// made since (`unwritten`), never the whole listing from what this desk knows. Only while
// it is `pending` is it written whole, since then no other desk can have joined it.
enum class ListingState : std::uint8_t {
    pending,  // no whole listing of this run is in the file yet
    current,  // the file holds every mark this desk has made
    behind,   // the file may lack the marks of `unwritten`, which a failed write left out
};

// A mark of this desk that a failed write left out of the file, and the mark the file held
// for the entry then: when the file holds another by the next write, another desk has
// marked the person since, and this desk's mark is not written over it.
struct UnwrittenMark {
    std::size_t entry = 0;
    std::optional<std::uint8_t> found;  // nothing when the file could not say
};

// Invariants: `roster` is set by start_listing() whenever the listing has a file; `fd` is
// open unless the listing is `pending` with a `place`; `unwritten` is empty unless
// `behind`; `behind`, or `pending` after start_listing(), implies `failed`.
struct Listing {
    int fd = -1;                     // the open listing file; -1 for none yet
    std::string place;               // where a whole write is renamed to; empty: written to `fd`
    const Roster* roster = nullptr;  // what a whole write writes
    ListingState state = ListingState::pending;
    bool failed = false;                   // some write or flush of this run went wrong
    std::vector<UnwrittenMark> unwritten;  // marks this desk set since the last good write
    // To see another desk's marks: the file's change time when this desk last read or
    // wrote it (which may stay the same for a few milliseconds: the attendance looks at the
    // journal's size too).
    struct timespec seen_change {};
};

// The listing to be written at `place`, renamed there or, for a device, written to it.
// Its `fd` is -1 and it is failed when a device cannot be opened.
Listing listing_at(const std::string& place, bool device);

// The listing that another desk has put in place at `place`, opened for this desk once it is
// the listing of `roster`, whose marks it then holds: its descriptor, else -1.
int open_shared_listing(const std::string& place, Roster& roster);

// The listing that another desk has put in place at `place`, open as `fd`, current.
Listing shared_listing(int fd, const std::string& place);

// True when the listing's place now holds another file than the one this desk writes, or
// none: it was replaced (`mv tolvank.bak tolvank.dat`) or removed while the roll call runs,
// and this desk's marks would go into a file no one reads.
bool listing_replaced(const Listing& listing);

// Puts the listing of `roster` at its place again, written beside it and renamed there,
// and writes this one from now on; the file it wrote before is let go. False when that
// fails: the listing is then as it was.
bool relist(Listing& listing, const Roster& roster);

// Writes the whole listing, every mark as `roster` has it, without flushing it to the disk.
// Here and in record_mark(), false when the write failed; the listing says nothing itself,
// so that whoever prints the dialogue reports the failure in its place.
bool start_listing(Listing& listing, const Roster& roster);

// Writes entry `entry`'s mark, which the roster already holds, into the file (the whole
// file, or the marks it lacks, when it is not current), and flushes it to the disk when
// `flush`; a mark the journal holds need not be flushed, since any start puts it back.
bool record_mark(Listing& listing, std::size_t entry, std::uint8_t mark, bool flush = true);

// Takes the marks of the file into `roster`, when the file has changed since this desk
// last saw it or `anyway` (another desk has marked someone): every entry's mark as the
// file has it, but for the marks this desk has not written yet, which stay as they are.
// Nothing changes when the file is not a whole listing of the roster.
void take_marks_from_file(Listing& listing, Roster& roster, bool anyway = false);

// Reads entry `entry`'s mark from the file into `roster`, as another desk may have set
// it; nothing changes when this desk has a mark of it not yet written, or the file
// cannot be read.
void take_mark_from_file(const Listing& listing, Roster& roster, std::size_t entry);

// Entry `entry`'s mark as the file has it now, or nothing when the file cannot say.
std::optional<std::uint8_t> mark_in_file(const Listing& listing, const Roster& roster, std::size_t entry);

// A walk-in that an addition appended to the file after the entries of `roster`, as the
// next entry: its name and mark as the file has them, once its line there names `id`.
struct ListedWalkIn {
    std::string name;
    std::uint8_t mark = 0;
};
std::optional<ListedWalkIn> listed_walk_in(const Listing& listing, const Roster& roster, std::string_view id);

// Appends `lines` to the file at `path` with one write and flushes them to the disk. False
// when that fails, the file then cut back to its size before, so that no piece of a line
// stays; `size_before`, when given, is that size, for cut_back() after a later step fails.
bool append_lines(const std::string& path, std::string_view lines, off_t* size_before = nullptr);

// Cuts the file at `path` back to `size`, flushed: an append undone.
bool cut_back(const std::string& path, off_t size);

// Closes the listing, after writing it whole once more if it is behind; false when any
// write since start_listing() failed, or the closing did.
bool finish_listing(Listing& listing);

}  // namespace tolvank
