#pragma once

// A file put in place of another in one step: written beside it, flushed, renamed over it,
// and the directory flushed, so that whoever reads the place sees the old file or the new
// one whole, never a piece, and a power cut keeps the new name.

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvank {

// The calling sequence: begin_replacement(), then writes to `fd`, then
// commit_replacement() or, when a write failed, abandon_replacement(). Nothing else
// touches the place meanwhile. After a commit `fd` is the file at the place, still open
// and the caller's to close; after an abandon, or a commit that failed, the place is as
// it was, nothing is left beside it, and `fd` is closed.
//
// From the beginning to the commit or the abandon, the signals that end a process from
// outside (SIGTERM, SIGINT, SIGHUP, ...) are held, so that one that comes meanwhile acts
// only once the file beside is in place or gone: no signal but SIGKILL leaves it behind,
// and the next replacement removes what SIGKILL left.
// Invariant: `fd` >= 0 exactly while the file beside (`beside`) exists and is this
// replacement's, or once committed; the signals are held exactly while it exists.
struct Replacement {
    std::string place;   // the file replaced
    std::string beside;  // where the new one is written first: the place's name and ".new"
    int fd = -1;
    bool committed = false;
    sigset_t signals_before{};  // the signals held before the beginning, held again at the end
};

// Creates the file beside `place` afresh (one left by a kill is removed first, and no link
// planted there is followed). `fd` is -1 when it cannot be created.
Replacement begin_replacement(const std::string& place);

// Flushes the file beside to the disk, renames it over the place and flushes the directory.
bool commit_replacement(Replacement& replacement);

// Removes the file beside and closes it.
void abandon_replacement(Replacement& replacement);

// The whole sequence for bytes at hand: `bytes` become the file at `place`.
bool replace_with(const std::string& place, std::string_view bytes);

// The directory a path lies in ("." for a bare name), with its slash: two paths lie in one
// directory when these are equal.
std::string directory_of(const std::string& path);

// Holds every signal that ends a process from outside until let_signals_in(), so that a step
// of several files is done whole or not begun when one comes; `before` is the mask to go back to.
void hold_signals(sigset_t& before);
void let_signals_in(const sigset_t& before);

// Flushes what was written to `fd` to the disk; a device or pipe has nothing to flush.
bool sync_to_disk(int fd);

// Writes all of `bytes` at the file offset of `fd`, however many calls it takes (one, for a
// regular file, which O_APPEND puts at the end as one piece); a signal that cuts a write
// short is no failure. `written`, when given, is how many of them went out, failed or not.
bool write_all(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace tolvank
