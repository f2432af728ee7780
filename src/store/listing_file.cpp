// The listing file: written whole in blocks at the start, then each mark's byte in place
// and flushed to the disk before the mark is confirmed.
#include "store/listing_file.hpp"

#include "core/earlier_listing.hpp"
#include "core/listing_format.hpp"
#include "core/rules.hpp"
#include "store/replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
    if (listing.state == ListingState::current) {
        listing.state = ListingState::behind;
    }
    return false;
}

[[maybe_unused]] bool holds_its_invariants(const Listing& listing) {
    return (listing.unwritten.empty() || listing.state == ListingState::behind) &&
           (listing.state != ListingState::behind || listing.failed) &&
           (listing.state == ListingState::pending || listing.fd >= 0);
}

// Notes how the file looks now, after this desk's own write or read of it.
void note_seen(Listing& listing) {
    struct stat status {};
    if (listing.fd >= 0 && fstat(listing.fd, &status) == 0) {
        listing.seen_change = status.st_ctim;
    }
}

bool changed_since_seen(const Listing& listing) {
    struct stat status {};
    if (listing.fd < 0 || fstat(listing.fd, &status) != 0) {
        return false;
    }
    return status.st_ctim.tv_sec != listing.seen_change.tv_sec || status.st_ctim.tv_nsec != listing.seen_change.tv_nsec;
}

// Writes again the marks of this desk that a failed write may have left out, each on its
// own, so that one that cannot be written keeps no other from the disk; those that still
// fail stay to be written. True when none is left.
bool write_unwritten(Listing& listing) {
    std::vector<UnwrittenMark> still;
    for (const UnwrittenMark& unwritten : listing.unwritten) {
        const std::optional<std::uint8_t> now = mark_in_file(listing, *listing.roster, unwritten.entry);
        if (unwritten.found && now && *now != *unwritten.found) {
            continue;  // overtaken by another desk's mark: the file holds the roll call's
        }
        const char digit = listing.roster->marks[unwritten.entry] == 1 ? '1' : '0';
        if (!write_at(listing.fd, &digit, 1, static_cast<off_t>(mark_offset(*listing.roster, unwritten.entry)))) {
            still.push_back({unwritten.entry, now});
        }
    }
    listing.unwritten = std::move(still);
    return listing.unwritten.empty();
}

bool is_unwritten(const Listing& listing, std::size_t entry) {
    return std::any_of(listing.unwritten.begin(), listing.unwritten.end(),
                       [entry](const UnwrittenMark& unwritten) { return unwritten.entry == entry; });
}

// Writes the whole listing beside its place, flushes it and renames it into place; the
// file stays open as the listing's. A failure leaves the place as it was and nothing beside.
bool write_beside(Listing& listing) {
    Replacement replacement = begin_replacement(listing.place);
    if (replacement.fd < 0) {
        return false;
    }
    if (!write_listing(*listing.roster, replacement.fd)) {
        abandon_replacement(replacement);
        return false;
    }
    if (!commit_replacement(replacement)) {
        return false;
    }
    listing.fd = replacement.fd;
    return true;
}

// Mends what failed writes left out, where it goes: the whole listing while none is on
// the disk yet, else this desk's marks since.
bool write_what_is_behind(Listing& listing) {
    bool written = false;
    if (listing.state == ListingState::pending) {
        written = listing.fd < 0 ? write_beside(listing) : write_listing(*listing.roster, listing.fd);
    } else {
        written = write_unwritten(listing);
    }
    // What was written goes to the disk even when some mark could not be.
    if (listing.fd < 0 || !sync_to_disk(listing.fd) || !written) {
        return false;
    }
    listing.state = ListingState::current;
    listing.unwritten.clear();
    return true;
}

}  // namespace

Listing listing_at(const std::string& place, bool device) {
    Listing listing;
    if (!device) {
        listing.place = place;
        return listing;
    }
    // A device takes the listing as it comes: it cannot be written beside.
    listing.fd = open(place.c_str(), O_WRONLY | O_CLOEXEC);
    listing.failed = listing.fd < 0;
    return listing;
}

int open_shared_listing(const std::string& place, Roster& roster) {
    const int fd = open(place.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        // Read no further than the listing of this table can reach.
        std::string bytes(listing_size(roster) + 1, '\0');
        const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (take_marks_from_listing(roster, bytes)) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

Listing shared_listing(int fd, const std::string& place) {
    Listing listing;
    listing.fd = fd;
    listing.place = place;
    listing.state = ListingState::current;
    return listing;
}

bool write_listing(const Roster& roster, int fd) {
    if (fd < 0) {
        return true;
    }
    return format_listing(roster, ListingSink{&write_piece, &fd});
}

bool start_listing(Listing& listing, const Roster& roster) {
    assert(listing.fd >= 0 || !listing.place.empty());
    listing.roster = &roster;
    // Beside its place the listing is flushed before the rename; in place, the first mark's
    // flush takes it to the disk, so that a roll call that marks no one flushes nothing.
    const bool written = listing.fd < 0 ? write_beside(listing) : write_listing(roster, listing.fd);
    note_seen(listing);
    if (!written) {
        return note_failure(listing);
    }
    listing.state = ListingState::current;
    return true;
}

bool record_mark(Listing& listing, std::size_t entry, std::uint8_t mark, bool flush) {
    assert(listing.roster != nullptr && entry < entry_count(*listing.roster));
    assert(listing.roster->marks[entry] == mark);
    bool written = false;
    if (listing.state != ListingState::current) {
        if (listing.state == ListingState::behind) {
            listing.unwritten.push_back({entry, mark_in_file(listing, *listing.roster, entry)});
        }
        written = write_what_is_behind(listing);
    } else {
        const char digit = mark == 1 ? '1' : '0';
        written = write_at(listing.fd, &digit, 1, static_cast<off_t>(mark_offset(*listing.roster, entry))) &&
                  (!flush || sync_to_disk(listing.fd));
        if (!written) {
            listing.unwritten.push_back({entry, mark_in_file(listing, *listing.roster, entry)});
        }
    }
    note_seen(listing);
    const bool recorded = written || note_failure(listing);
    assert(holds_its_invariants(listing));
    return recorded;
}

bool listing_replaced(const Listing& listing) {
    if (listing.place.empty() || listing.fd < 0 || listing.state == ListingState::pending) {
        return false;
    }
    struct stat written {};
    struct stat there {};
    if (fstat(listing.fd, &written) != 0) {
        return false;
    }
    return stat(listing.place.c_str(), &there) != 0 || there.st_dev != written.st_dev || there.st_ino != written.st_ino;
}

bool relist(Listing& listing, const Roster& roster) {
    const int before = listing.fd;
    listing.roster = &roster;
    listing.fd = -1;
    if (!write_beside(listing)) {
        listing.fd = before;
        return false;
    }
    close(before);
    listing.state = ListingState::current;
    listing.unwritten.clear();
    note_seen(listing);
    return true;
}

void take_marks_from_file(Listing& listing, Roster& roster, bool anyway) {
    if (listing.state == ListingState::pending || (!anyway && !changed_since_seen(listing))) {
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
    for (const UnwrittenMark& unwritten : listing.unwritten) {
        own.push_back(roster.marks[unwritten.entry]);
    }
    note_seen(listing);
    if (!take_marks_from_listing(roster, bytes)) {
        return;
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        roster.marks[listing.unwritten[i].entry] = own[i];
    }
}

std::optional<std::uint8_t> mark_in_file(const Listing& listing, const Roster& roster, std::size_t entry) {
    char digit = 0;
    if (listing.fd < 0 || listing.state == ListingState::pending || entry >= entry_count(roster) ||
        pread(listing.fd, &digit, 1, static_cast<off_t>(mark_offset(roster, entry))) != 1 ||
        (digit != '0' && digit != '1')) {
        return std::nullopt;
    }
    return digit == '1' ? 1 : 0;
}

void take_mark_from_file(const Listing& listing, Roster& roster, std::size_t entry) {
    if (is_unwritten(listing, entry)) {
        return;
    }
    if (const std::optional<std::uint8_t> mark = mark_in_file(listing, roster, entry)) {
        roster.marks[entry] = *mark;
    }
}

bool finish_listing(Listing& listing) {
    // Kept current all along, the file needs mending at the end only when it is behind.
    // The failure is still reported: a mark was not on the disk when it was confirmed.
    if (listing.state != ListingState::current) {
        write_what_is_behind(listing);
    } else if (listing.fd >= 0) {
        // Marks the journal holds were not flushed one by one: the listing goes to the disk
        // once, at the end.
        sync_to_disk(listing.fd);
    }
    const bool closed = listing.fd < 0 || close(listing.fd) == 0;
    listing.fd = -1;
    listing.place.clear();
    return closed && !listing.failed;
}

std::optional<ListedWalkIn> listed_walk_in(const Listing& listing, const Roster& roster, std::string_view id) {
    const std::string number = std::to_string(entry_count(roster)) + "\t";
    std::string line;
    std::array<char, 4096> piece;  // written before read
    auto at = static_cast<off_t>(line_offset(roster, entry_count(roster)));
    // A line of the rules' longest name, and no further: a file that holds no such line is read no more.
    while (listing.fd >= 0 && line.find("\r\n") == std::string::npos && line.size() <= kLongestLine + id.size() + 32) {
        const ssize_t got = pread(listing.fd, piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        line.append(piece.data(), static_cast<std::size_t>(got));
        at += got;
    }
    const std::size_t end = line.find("\r\n");
    const std::string head = number + std::string(id) + "\t";
    if (end == std::string::npos || !line.starts_with(head) || end < head.size() + 3 || line[end - 2] != '\t' ||
        (line[end - 1] != '0' && line[end - 1] != '1')) {
        return std::nullopt;
    }
    ListedWalkIn walk_in{line.substr(head.size(), end - 2 - head.size()),
                         static_cast<std::uint8_t>(line[end - 1] - '0')};
    if (walk_in.name.empty() || walk_in.name.find('\t') != std::string::npos) {
        return std::nullopt;
    }
    return walk_in;
}

bool append_lines(const std::string& path, std::string_view lines, off_t* size_before) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    if (size_before != nullptr) {
        *size_before = status.st_size;
    }
    const bool whole = write_all(fd, lines) && sync_to_disk(fd);
    if (!whole && ftruncate(fd, status.st_size) == 0) {
        sync_to_disk(fd);
    }
    return close(fd) == 0 && whole;
}

bool cut_back(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool cut = ftruncate(fd, size) == 0 && sync_to_disk(fd);
    return close(fd) == 0 && cut;
}

}  // namespace tolvank
