// The listing file: written whole in blocks at the start, then each mark's byte in place
// and flushed to the disk before the mark is confirmed.
#include "store/listing_file.hpp"

#include "core/earlier_listing.hpp"
#include "core/listing_format.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvank {

namespace {

// Writes every byte or fails; a signal that cuts a write short is no failure.
bool write_at(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// A listing sink that writes to the file descriptor `to` points at.
bool write_piece(void* to, const char* bytes, std::size_t size, std::size_t offset) {
    return write_at(*static_cast<int*>(to), bytes, size, static_cast<off_t>(offset));
}

bool note_failure(Listing& listing) {
    listing.failed = true;
    listing.behind = true;
    return false;
}

// Notes how the file looks now, after this desk's own write or read of it.
void note_seen(Listing& listing) {
    struct stat status {};
    if (listing.fd >= 0 && fstat(listing.fd, &status) == 0) {
        listing.seen_change = status.st_ctim;
    }
    if (listing.growing_fd >= 0 && fstat(listing.growing_fd, &status) == 0) {
        listing.seen_growth = status.st_size;
    }
}

bool changed_since_seen(const Listing& listing) {
    struct stat status {};
    if (listing.fd < 0 || fstat(listing.fd, &status) != 0) {
        return false;
    }
    if (status.st_ctim.tv_sec != listing.seen_change.tv_sec || status.st_ctim.tv_nsec != listing.seen_change.tv_nsec) {
        return true;
    }
    return listing.growing_fd >= 0 && fstat(listing.growing_fd, &status) == 0 && status.st_size != listing.seen_growth;
}

// Writes again the marks of this desk that a failed write may have left out, each on its
// own, so that one that cannot be written keeps no other from the disk; those that still
// fail stay to be written. True when none is left.
bool write_unwritten(Listing& listing) {
    std::vector<std::size_t> still;
    for (const std::size_t entry : listing.unwritten) {
        const char digit = listing.roster->marks[entry] == 1 ? '1' : '0';
        if (!write_at(listing.fd, &digit, 1, static_cast<off_t>(mark_offset(*listing.roster, entry)))) {
            still.push_back(entry);
        }
    }
    listing.unwritten = std::move(still);
    return listing.unwritten.empty();
}

// Writes the whole listing beside its place, flushes it and renames it into place; the
// file stays open as the listing's. A failure leaves the place as it was and nothing beside.
bool write_beside(Listing& listing) {
    const int fd = open_beside(listing.place);
    if (fd < 0) {
        return false;
    }
    const bool written = write_listing(*listing.roster, fd);
    if (!written) {
        discard_beside(listing.place);
    }
    if (!written || !put_in_place(fd, listing.place)) {
        close(fd);
        return false;
    }
    listing.fd = fd;
    return true;
}

// Mends what failed writes left out, where it goes: the whole listing while none is on
// the disk yet, else this desk's marks since.
bool write_what_is_behind(Listing& listing) {
    bool written = false;
    if (listing.whole_missing) {
        written = listing.fd < 0 ? write_beside(listing) : write_listing(*listing.roster, listing.fd);
    } else {
        written = write_unwritten(listing);
    }
    // What was written goes to the disk even when some mark could not be.
    if (listing.fd < 0 || !sync_to_disk(listing.fd) || !written) {
        return false;
    }
    listing.behind = false;
    listing.whole_missing = false;
    listing.unwritten.clear();
    return true;
}

// The directory a path lies in, for flushing a rename in it.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the directory entry of a file just renamed to `path`, so that a power cut keeps
// the new name and not the old file's.
void sync_directory_of(const std::string& path) {
    const int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);  // a directory that cannot be read or flushed keeps the rename all the same
        close(fd);
    }
}

std::string beside_name(const std::string& place) {
    return place + ".new";
}

}  // namespace

bool sync_to_disk(int fd) {
    return fdatasync(fd) == 0 || errno == EINVAL;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int open_beside(const std::string& place) {
    const std::string beside = beside_name(place);
    // One left by a kill is a start's own: removed, and the name taken afresh, so that no
    // link planted there is followed.
    unlink(beside.c_str());
    return open(beside.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool put_in_place(int fd, const std::string& place) {
    if (!sync_to_disk(fd) || rename(beside_name(place).c_str(), place.c_str()) != 0) {
        discard_beside(place);
        return false;
    }
    sync_directory_of(place);
    return true;
}

void discard_beside(const std::string& place) {
    unlink(beside_name(place).c_str());
}

bool write_listing(const Roster& roster, int fd) {
    if (fd < 0) {
        return true;
    }
    return format_listing(roster, ListingSink{&write_piece, &fd});
}

bool start_listing(Listing& listing, const Roster& roster) {
    listing.roster = &roster;
    if (!has_file(listing)) {
        return true;
    }
    // Beside its place the listing is flushed before the rename; in place, the first mark's
    // flush takes it to the disk, so that a roll call that marks no one flushes nothing.
    const bool written = listing.fd < 0 ? write_beside(listing) : write_listing(roster, listing.fd);
    note_seen(listing);
    if (!written) {
        listing.whole_missing = true;
        return note_failure(listing);
    }
    return true;
}

bool record_mark(Listing& listing, std::size_t entry, std::uint8_t mark) {
    if (!has_file(listing)) {
        return true;
    }
    assert(listing.roster != nullptr && entry < entry_count(*listing.roster));
    assert(listing.roster->marks[entry] == mark);
    bool written = false;
    if (listing.behind) {
        listing.unwritten.push_back(entry);
        written = write_what_is_behind(listing);
    } else {
        const char digit = mark == 1 ? '1' : '0';
        written = write_at(listing.fd, &digit, 1, static_cast<off_t>(mark_offset(*listing.roster, entry))) &&
                  sync_to_disk(listing.fd);
        if (!written) {
            listing.unwritten.push_back(entry);
        }
    }
    note_seen(listing);
    return written || note_failure(listing);
}

void take_marks_from_file(Listing& listing, Roster& roster) {
    if (listing.whole_missing || !changed_since_seen(listing)) {
        return;
    }
    const std::size_t size = listing_size(roster);
    std::string bytes(size + 1, '\0');
    const ssize_t got = pread(listing.fd, bytes.data(), bytes.size(), 0);
    if (got != static_cast<ssize_t>(size)) {
        return;
    }
    bytes.resize(size);
    std::vector<std::uint8_t> own;
    own.reserve(listing.unwritten.size());
    for (const std::size_t entry : listing.unwritten) {
        own.push_back(roster.marks[entry]);
    }
    note_seen(listing);
    if (!take_marks_from_listing(roster, bytes)) {
        return;
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        roster.marks[listing.unwritten[i]] = own[i];
    }
}

void take_mark_from_file(const Listing& listing, Roster& roster, std::size_t entry) {
    if (listing.fd < 0 || listing.whole_missing ||
        std::find(listing.unwritten.begin(), listing.unwritten.end(), entry) != listing.unwritten.end()) {
        return;
    }
    char digit = 0;
    if (pread(listing.fd, &digit, 1, static_cast<off_t>(mark_offset(roster, entry))) == 1 &&
        (digit == '0' || digit == '1')) {
        roster.marks[entry] = digit == '1' ? 1 : 0;
    }
}

bool finish_listing(Listing& listing) {
    if (!has_file(listing)) {
        return !listing.failed;
    }
    // Kept current all along, the file needs mending at the end only when it is behind.
    // The failure is still reported: a mark was not on the disk when it was confirmed.
    if (listing.behind) {
        write_what_is_behind(listing);
    }
    const bool closed = listing.fd < 0 || close(listing.fd) == 0;
    listing.fd = -1;
    listing.place.clear();
    return closed && !listing.failed;
}

}  // namespace tolvank
