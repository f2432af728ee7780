// The files of a start: the directory's lock, the backup of the listing before, the
// table opened and an earlier listing read.
#include "rollcall/start_up.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tolvank {

namespace {

// Writes all of `bytes` to `fd`, however many calls it takes.
bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the listing's bytes into the backup and flushes them to the disk, since the
// listing is emptied next.
bool copy_to_backup(const std::string& bytes) {
    const int fd = open(kBackupName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    return close(fd) == 0 && written;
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

Lock lock_current_directory() {
    // The directory itself is locked, not the listing: the listing is renamed to the
    // backup at the start, and a lock on it would go with it.
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Lock::unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Lock::held;  // the descriptor stays open, and the lock with it, until the end
    }
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? Lock::busy : Lock::unavailable;
}

bool same_file(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool back_up_listing() {
    struct stat link {};
    if (lstat(kListingName, &link) != 0) {
        return true;  // no listing yet: nothing to keep
    }
    if (S_ISREG(link.st_mode)) {
        // A rename keeps the bytes without copying them, and the start creates a new listing.
        return link.st_size == 0 || rename(kListingName, kBackupName) == 0;
    }
    struct stat target {};
    if (!S_ISLNK(link.st_mode) || stat(kListingName, &target) != 0 || !S_ISREG(target.st_mode) || target.st_size == 0) {
        return true;  // a device, or a link to no file holding bytes: used as it is
    }
    const std::optional<std::string> bytes = read_whole_file(kListingName);
    return bytes.has_value() && copy_to_backup(*bytes);
}

std::FILE* open_table(const char* name) {
    std::FILE* table = std::fopen(name, "rb");
    struct stat status {};
    if (table != nullptr && (fstat(fileno(table), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(table);
        return nullptr;
    }
    return table;
}

std::optional<std::string> read_whole_file(const char* name) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char piece[65536];
    ssize_t got = 0;
    while ((got = read(fd, piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR)) {
        bytes.append(piece, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tolvank
