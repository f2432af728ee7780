#pragma once

// The locks that let several desks work on one roll call and keep starts from colliding
// with them. They are byte-range locks of the journal, which is never replaced (the
// listing is, at a start, and a lock on it would go with it); open file description
// locks, so that a change from exclusive to shared is one step with no gap between, and
// the kernel drops a desk's locks however it ends.
//
//   byte 0           the roll call: a start holds it exclusively until its listing is in
//                    place (to its end, when the journal lacks its start), then shared
//                    with every desk that joins, until it ends
//   bytes 1 to 4096  one each per desk while it runs, for counting them
//   byte 8192        held exclusively while a desk decides on a mark and writes it
//
// Where the journal cannot hold the locks, a start locks the directory itself as a whole,
// and no desk can join.

#include <string>

#include "store/places.hpp"

namespace tolvank {

// The most desks that are counted on one roll call; more may join, uncounted.
constexpr int kMostDesksCounted = 4096;

// Invariants: `fd` is the journal when `ranged`, else the directory or -1; the locks last
// while `fd` is open.
struct DeskLock {
    int fd = -1;
    bool ranged = false;          // byte-range locks on the journal, which desks can share
    std::string created_journal;  // the journal's path when this start created it, else empty
};

// Takes the roll call for a start alone (a new roll call, a resume, a restore). `busy`
// while any desk runs; `unavailable` only where the file system answers that it keeps no
// locks (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL), and the start then runs unlocked.
Lock lock_for_start(DeskLock& lock, const Directory& directory);

// For a walk-in's addition: the roll call alone when no desk runs (so that no start or desk
// comes between), else shared with the desks that run, counted as none. Taken without
// waiting: `busy` while a start holds it alone, loading its table; `failed` when the journal
// cannot hold the locks, since an addition must come between the desks' marks.
Lock lock_for_addition(DeskLock& lock, const Directory& directory);

// For a start that ends before its first journal line: the journal it created, still
// empty, is removed again, so that such a start changes no file.
void forget_new_journal(const DeskLock& lock);

// After a start's listing is in place: the roll call shared from now on, so that desks
// may join, with no moment at which another start could take it, when `joinable`; and a
// desk's count either way.
void open_for_desks(const DeskLock& lock, bool joinable);

enum class Join {
    joined,
    starting,  // a start holds the roll call alone while it loads and writes its listing
    nothing_runs,
    no_locks,
    failed,
};

// Joins the roll call running in the directory, without waiting: shares it and takes a
// desk's count, unless a start is between its lock and its listing.
Join try_to_join(DeskLock& lock, const Directory& directory);

// False on a network file system (NFS, SMB, FUSE such as sshfs, 9p, Ceph, AFS), whose
// locks other machines may not see: desks there are refused rather than run unprotected.
bool locks_trusted_here();

// The desks on the roll call of the directory now, taking no lock: 0 when none runs,
// -1 when the directory's journal cannot say.
int desks_now(const Directory& directory);

// The size of the journal that holds the locks now, which every desk's mark makes longer:
// -1 without byte-range locks.
off_t journal_size(const DeskLock& lock);

// Held while a desk reads a mark from the listing, decides on it and writes it, so that
// of two desks marking one person at once, one sees the other's mark. Taken without
// waiting: false while another desk holds it. Always had without byte-range locks.
bool try_hold_marks(const DeskLock& lock);
void release_marks(const DeskLock& lock);

}  // namespace tolvank
