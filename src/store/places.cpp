// The files of a start: the directory's lock, where the listing and the backup are and
// whether they may be used, and the backup of the listing before.
#include "store/places.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/texts.hpp"
#include "store/journal_file.hpp"
#include "store/replacement.hpp"

namespace tolvank {

namespace {

// True when a file of `owner` may be used in `directory`: the checks that the kernel's
// protected_symlinks and protected_regular make, made here so that they hold where those
// are off.
bool trusted(uid_t owner, const Directory& directory) {
    return !directory.shared || owner == geteuid() || owner == directory.owner;
}

// What a file that is not a regular one is to the program.
Place::Kind kind_of_special(mode_t mode, const Directory& directory) {
    if (directory.shared || S_ISFIFO(mode) || S_ISSOCK(mode)) {
        return Place::refused;
    }
    return S_ISCHR(mode) ? Place::device : Place::other;
}

// Where the symbolic link `name` leads, for a link whose target does not exist yet.
std::string link_target(const char* name) {
    char target[PATH_MAX];
    const ssize_t size = readlink(name, target, sizeof target);
    return size <= 0 || static_cast<std::size_t>(size) >= sizeof target
               ? std::string()
               : std::string(target, static_cast<std::size_t>(size));
}

Place place_of_link(const char* name, const Directory& directory) {
    struct stat target {};
    if (stat(name, &target) != 0) {
        std::string path = errno == ENOENT ? link_target(name) : std::string();
        return path.empty() ? Place{Place::refused, name} : Place{Place::missing, std::move(path)};
    }
    if (!S_ISREG(target.st_mode)) {
        return {kind_of_special(target.st_mode, directory), name};
    }
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(name, nullptr), &std::free);
    return real == nullptr ? Place{Place::refused, name} : Place{Place::regular, real.get()};
}

// The bytes `bytes` put at `place` beside it and renamed there, or written to a device.
bool put_beside(const Place& place, std::string_view bytes) {
    if (place.kind == Place::device) {
        const int fd = open(place.path.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && write_all(fd, bytes);
        return (fd < 0 || close(fd) == 0) && written;
    }
    return replace_with(place.path, bytes);
}

enum class Pieces {
    read,      // every byte given
    unopened,  // the file could not be opened
    unusable,  // no regular file, more than the bound, or a read error
};

// Reads the file at `path` through one buffer, each piece to `take`, at most `most`
// bytes, until `take` says it has seen enough (false); the read counts as whole then. A
// FIFO is never waited for.
Pieces read_in_pieces(const std::string& path, std::size_t most, const std::function<bool(std::string_view)>& take) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Pieces::unopened;
    }
    struct stat status {};
    bool fits = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= most;
    // One buffer: a start on the largest roll call reads the listing and the backup, and
    // holding either whole would cost more than loading the table.
    std::array<char, 65536> piece;  // written before read
    std::size_t total = 0;
    for (ssize_t got = 0; fits && (got = read(fd, piece.data(), piece.size())) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        total += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
        fits = got > 0 && total <= most;
        if (fits && !take({piece.data(), static_cast<std::size_t>(got)})) {
            break;
        }
    }
    close(fd);
    return fits ? Pieces::read : Pieces::unusable;
}

}  // namespace

void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open() takes the lowest free descriptor: this one.
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

Directory look_at_current_directory() {
    struct stat status {};
    if (stat(".", &status) != 0) {
        return {true, 0};  // unknown: trust no one's files but the operator's
    }
    return {(status.st_mode & (S_IWGRP | S_IWOTH)) != 0, status.st_uid};
}

Place place_of(const char* name, const Directory& directory) {
    struct stat link {};
    if (lstat(name, &link) != 0) {
        return {errno == ENOENT ? Place::missing : Place::refused, name};
    }
    if (!trusted(link.st_uid, directory)) {
        return {Place::refused, name};
    }
    if (S_ISLNK(link.st_mode)) {
        return place_of_link(name, directory);
    }
    if (S_ISREG(link.st_mode)) {
        return {Place::regular, name};
    }
    return {kind_of_special(link.st_mode, directory), name};
}

bool same_file(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::optional<std::string> read_at_most(const std::string& path, std::size_t most) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> bytes;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= most) {
        bytes.emplace(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t got = 0;
        // One byte more than the size says, to see a file that has grown since.
        bytes->resize(bytes->size() + 1);
        for (ssize_t piece = 0; got < bytes->size(); got += static_cast<std::size_t>(piece)) {
            piece = read(fd, bytes->data() + got, bytes->size() - got);
            if (piece == 0) {
                break;
            }
            if (piece < 0 && errno != EINTR) {
                bytes.reset();
                break;
            }
            piece = std::max<ssize_t>(piece, 0);
        }
        if (bytes.has_value() && got > most) {
            bytes.reset();
        } else if (bytes.has_value()) {
            bytes->resize(got);
        }
    }
    close(fd);
    return bytes;
}

ListingRead read_listing(const Directory& directory, std::size_t most,
                         const std::function<void(std::string_view)>& take) {
    const Place place = place_of(kListingName, directory);
    switch (place.kind) {
        case Place::missing: return ListingRead::missing;
        case Place::refused: return ListingRead::refused;
        case Place::regular:
            return read_in_pieces(place.path, most,
                                  [&take](std::string_view piece) {
                                      take(piece);
                                      return true;
                                  }) == Pieces::read
                       ? ListingRead::read
                       : ListingRead::unusable;
        case Place::device:
        case Place::other: break;
    }
    return ListingRead::unusable;
}

ListingWorth worth_of(const Place& place, bool until_a_mark) {
    if (place.kind != Place::regular) {
        return {};
    }
    ListingScan scan;
    switch (read_in_pieces(place.path, kMostListingJudged, [&scan, until_a_mark](std::string_view piece) {
        scan_listing_piece(scan, piece);
        return !(until_a_mark && scan.present);
    })) {
        case Pieces::read: return worth_of_scan(scan);
        case Pieces::unopened: return {};
        case Pieces::unusable: break;
    }
    return {.empty = false};  // too large, or unreadable: no listing worth keeping
}

bool back_up_listing(const Place& listing, const Place& backup, Backup how) {
    if (listing.kind != Place::regular) {
        return true;  // nothing there, or a device: nothing to keep
    }
    const ListingWorth worth = worth_of(listing);
    if (worth.empty) {
        return true;  // nothing is worth keeping over any backup
    }
    // A whole listing with marks beats any backup, which need not be read then; one
    // without marks loses to any backup with a mark, the first of which settles it.
    const bool best = worth.complete && worth.present > 0;
    if (!best && !worth_keeping_over(worth, worth_of(backup, worth.present == 0))) {
        return true;
    }
    // A listing about to be replaced goes to the backup's name as it is, without a copy;
    // so does one too large to be any listing, which is never copied.
    const bool movable = backup.kind != Place::device && directory_of(listing.path) == directory_of(backup.path);
    const std::optional<std::string> bytes =
        how == Backup::move && movable ? std::nullopt : read_at_most(listing.path, kMostListingJudged);
    if (!bytes.has_value()) {
        return movable && rename(listing.path.c_str(), backup.path.c_str()) == 0;
    }
    return put_beside(backup, *bytes);
}

}  // namespace tolvank
