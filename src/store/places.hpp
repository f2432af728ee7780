#pragma once

// What a roll call does with the directory's files before the first key: the lock, where
// the listing and its backup are, whether the files there may be used, and the backup.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/earlier_listing.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"

namespace tolvank {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later lands on one of them and receives the dialogue
// or the messages.
void open_closed_standard_descriptors();

// The current directory, as far as it decides which of its files the program may use.
struct Directory {
    bool shared = false;  // others than its owner may write in it (group or world)
    uid_t owner = 0;
};

Directory look_at_current_directory();

enum class Lock { held, busy, unavailable, failed };

// Where one of the roll call's files is, following its symbolic link.
struct Place {
    enum Kind {
        missing,  // nothing there yet: the file is created at `path`
        regular,  // a regular file at `path`
        device,   // a character device (such as /dev/null), written as it is
        other,    // a directory or a block device, which no listing can be written to
        refused,  // a file the program must not use: another's in a shared directory, a
                  // FIFO or a socket (never waited for), a link that leads nowhere
    };
    Kind kind = missing;
    std::string path;  // the name itself, or where its link points
};

// The place of the file `name` in the current directory. In a shared directory a
// symbolic link or a file that belongs to neither the operator nor the directory's owner
// is refused, and so is anything but a link or a regular file; anywhere, a FIFO or a
// socket is.
Place place_of(const char* name, const Directory& directory);

// True when `a` and `b` both exist and are the same file (device and inode), through
// links of either kind.
bool same_file(const char* a, const char* b);

// At most `most` bytes of the regular file at `path`; nothing when it is no regular file,
// holds more, or cannot be read. A FIFO is never waited for.
std::optional<std::string> read_at_most(const std::string& path, std::size_t most);

// What a command that only reads the listing found.
enum class ListingRead {
    read,      // every byte given
    missing,   // nothing there
    refused,   // a file the program must not use (see place_of)
    unusable,  // no regular file, more than the bound, or a read error: what was given is void
};

// The listing tolvank.dat of the current directory, for a command that reads it and
// changes nothing: found as a start finds it (place_of in `directory`), then read through
// one buffer, each piece given to `take`, no more than `most` bytes in all. A FIFO is
// never waited for.
ListingRead read_listing(const Directory& directory, std::size_t most,
                         const std::function<void(std::string_view)>& take);

// What the file at a place is worth as a backup; a file too large to be a listing is
// worth as little as any other that is none. With `until_a_mark`, for a question that a
// mark settles, the reading stops at the first mark: the worth then says present, but
// not whether the file is whole.
ListingWorth worth_of(const Place& place, bool until_a_mark = false);

enum class Backup {
    copy,  // the listing stays as it is (a resume goes on with it)
    move,  // the listing is replaced whole next, and may be renamed to the backup
};

// Keeps the bytes of the listing before in the backup, when they are worth more than the
// backup holds (worth_keeping_over): renamed to the backup's name when `move` allows it,
// else copied beside the backup and renamed into place. Nothing is truncated or written in
// place. False when the backup could not be made; the listing is then as it was.
bool back_up_listing(const Place& listing, const Place& backup, Backup how);

}  // namespace tolvank
