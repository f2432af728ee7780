// The listing file: written whole in blocks at the start, then each mark's byte in place
// and flushed to the disk before the mark is confirmed.
#include "listing.hpp"

#include "earlier_listing.hpp"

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

// Each entry line holds, beside its number and fields, three tabs, the mark and CR LF.
constexpr std::size_t kLineFrame = 6;

// The file is written in blocks of this size, at offsets that are multiples of it.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// A line up to this long is formatted straight into the block, past its end if need be;
// a longer one is copied in pieces.
constexpr std::size_t kLongestDirectLine = 4096;

// An entry's number as decimal text, counted up entry by entry rather than converted, with
// a tab after the digits so that both go in one copy of a fixed size.
struct EntryNumber {
    std::array<char, 24> text{'0', '\t'};
    std::size_t digits = 1;
};

void count_up(EntryNumber& number) {
    std::size_t at = number.digits;
    while (at > 0 && number.text[at - 1] == '9') {
        number.text[--at] = '0';
    }
    if (at > 0) {
        ++number.text[at - 1];
        return;
    }
    // All nines: a one and zeros, one digit longer.
    number.text[0] = '1';
    number.text[number.digits] = '0';
    number.text[++number.digits] = '\t';
}

// The listing on its way to the file. Invariant: `used` < kBlockSize between lines, since a
// full block is sent at once; the bytes past it leave room for one direct line and the
// fixed-size copy of a number.
struct ListingBlock {
    int fd = -1;
    off_t sent = 0;  // bytes of the listing already in the file
    std::size_t used = 0;
    bool ok = true;
    std::array<char, kBlockSize + kLongestDirectLine + sizeof(EntryNumber::text)> bytes;  // written before read
};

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

void send(ListingBlock& block, std::size_t size) {
    block.ok = block.ok && write_at(block.fd, block.bytes.data(), size, block.sent);
    block.sent += static_cast<off_t>(size);
    block.used -= size;
    std::memmove(block.bytes.data(), block.bytes.data() + size, block.used);
}

void send_when_full(ListingBlock& block) {
    if (block.used >= kBlockSize) {
        send(block, kBlockSize);
    }
}

// Copies a piece of any length, a block at a time.
void add(ListingBlock& block, std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t size = std::min(piece.size(), kBlockSize - block.used);
        std::memcpy(block.bytes.data() + block.used, piece.data(), size);
        block.used += size;
        piece.remove_prefix(size);
        send_when_full(block);
    }
}

std::string_view mark_end(std::uint8_t mark) {
    return mark == 1 ? "\t1\r\n" : "\t0\r\n";
}

void add_line(ListingBlock& block, const EntryNumber& number, std::string_view id, std::string_view name,
              std::uint8_t mark) {
    const std::size_t length = number.digits + id.size() + name.size() + kLineFrame;
    if (length > kLongestDirectLine) {
        add(block, {number.text.data(), number.digits + 1});
        add(block, id);
        add(block, "\t");
        add(block, name);
        add(block, mark_end(mark));
        return;
    }
    char* at = block.bytes.data() + block.used;
    std::memcpy(at, number.text.data(), number.text.size());  // the fields overwrite what follows the tab
    at += number.digits + 1;
    std::memcpy(at, id.data(), id.size());
    at += id.size();
    *at++ = '\t';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    std::memcpy(at, mark_end(mark).data(), 4);
    block.used += length;
    send_when_full(block);
}

// The sum of the digits of the numbers 0 to `count` - 1.
std::size_t digits_before(std::size_t count) {
    std::size_t digits = count;  // one each, and one more for each power of ten a number reaches
    for (std::size_t power = 10; power < count; power *= 10) {
        digits += count - power;
    }
    return digits;
}

std::size_t line_start(const Roster& roster, std::size_t entry) {
    return kListingHeader.size() + digits_before(entry) + kLineFrame * entry + field_bytes_before(roster, entry);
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
    ListingBlock block;
    block.fd = fd;
    add(block, kListingHeader);
    EntryNumber number;
    for (std::size_t i = 0; i < entry_count(roster); ++i) {
        add_line(block, number, id_of(roster, i), name_of(roster, i), roster.marks[i]);
        count_up(number);
    }
    send(block, block.used);
    return block.ok;
}

std::size_t mark_offset(const Roster& roster, std::size_t entry) {
    assert(entry < entry_count(roster));
    // The mark is followed by CR LF, and the next line starts.
    return line_start(roster, entry + 1) - 3;
}

std::size_t listing_size(const Roster& roster) {
    return line_start(roster, entry_count(roster));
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
