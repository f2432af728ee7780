// The desks' locks: open file description locks on bytes of the journal.
#include "store/desk_locks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace tolvank {

namespace {

constexpr off_t kRollCallByte = 0;
constexpr off_t kFirstDeskByte = 1;
constexpr off_t kMarksByte = 8192;

// The answers of a file system that keeps no locks, as against a lock refused.
bool means_no_locks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

bool means_held_by_another(int error) {
    return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

struct flock range(short type, off_t start) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return lock;
}

// Sets a lock on one byte without waiting; the error when it could not be had, else 0.
// Every wait for a lock is the caller's, in steps it can end: a lock held by a stopped
// process may never come.
int set_lock(int fd, short type, off_t at) {
    struct flock lock = range(type, at);
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// True when another open file holds a lock on the byte at `at` (a probe takes no lock).
bool held_elsewhere(int fd, off_t at) {
    struct flock lock = range(F_WRLCK, at);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The journal opened for its locks; -1 with errno set when it cannot be (EINVAL for one of
// another kind than a regular file).
int open_journal_for_locks(const Directory& directory, int flags) {
    const Place journal = place_of(kJournalName, directory);
    if (journal.kind != Place::missing && journal.kind != Place::regular) {
        errno = EINVAL;
        return -1;
    }
    return open(journal.path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
}

// True when another desk holds its count: a roll call runs. The roll call's byte would not
// tell, since another desk joining at this moment holds it shared too.
bool a_desk_runs(int fd) {
    for (off_t at = kFirstDeskByte; at < kFirstDeskByte + kMostDesksCounted; ++at) {
        if (held_elsewhere(fd, at)) {
            return true;
        }
    }
    return false;
}

// The lock of a directory whose journal cannot hold byte-range locks: the directory as a whole.
Lock lock_directory(DeskLock& lock) {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Lock::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock = {fd, false, {}};
        return Lock::held;
    }
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? Lock::busy : means_no_locks(error) ? Lock::unavailable : Lock::failed;
}

void take_desk_count(const DeskLock& lock) {
    for (off_t at = kFirstDeskByte; at < kFirstDeskByte + kMostDesksCounted; ++at) {
        if (set_lock(lock.fd, F_WRLCK, at) == 0) {
            return;
        }
    }
}

}  // namespace

Lock lock_for_start(DeskLock& lock, const Directory& directory) {
    const Place journal = place_of(kJournalName, directory);
    // Created here when missing, and known to be, so that a start that goes no further
    // leaves no empty journal behind.
    int fd = journal.kind == Place::missing
                 ? open(journal.path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666)
                 : -1;
    const bool created = fd >= 0;
    if (fd < 0) {
        fd = open_journal_for_locks(directory, O_RDWR | O_APPEND);
    }
    if (fd < 0) {
        return lock_directory(lock);
    }
    const int error = set_lock(fd, F_WRLCK, kRollCallByte);
    if (error == 0) {
        // The descriptor stays open, and the lock with it, until the end.
        lock = {fd, true, created ? journal.path : std::string()};
        return Lock::held;
    }
    close(fd);
    return means_held_by_another(error) ? Lock::busy : means_no_locks(error) ? Lock::unavailable : Lock::failed;
}

Lock lock_for_addition(DeskLock& lock, const Directory& directory) {
    const int fd = open_journal_for_locks(directory, O_RDWR | O_APPEND);
    if (fd < 0) {
        return Lock::failed;
    }
    int error = set_lock(fd, F_WRLCK, kRollCallByte);
    if (error != 0 && means_held_by_another(error)) {
        error = set_lock(fd, F_RDLCK, kRollCallByte);  // desks run: among them
    }
    if (error == 0) {
        lock = {fd, true, {}};
        return Lock::held;
    }
    close(fd);
    return means_held_by_another(error) ? Lock::busy : Lock::failed;
}

void forget_new_journal(const DeskLock& lock) {
    struct stat status {};
    if (!lock.created_journal.empty() && fstat(lock.fd, &status) == 0 && status.st_size == 0) {
        unlink(lock.created_journal.c_str());
    }
}

void open_for_desks(const DeskLock& lock, bool joinable) {
    if (!lock.ranged) {
        return;
    }
    // The count first: a desk that joins knows a roll call runs by the counts it finds.
    take_desk_count(lock);
    if (joinable) {
        // Exclusive to shared on one lock is a single step: no other start gets in between.
        set_lock(lock.fd, F_RDLCK, kRollCallByte);
    }
}

Join try_to_join(DeskLock& lock, const Directory& directory) {
    const int fd = open_journal_for_locks(directory, O_RDWR | O_APPEND);
    if (fd < 0) {
        return errno == ENOENT ? Join::nothing_runs : Join::failed;
    }
    const int error = set_lock(fd, F_RDLCK, kRollCallByte);
    if (error == 0 && a_desk_runs(fd)) {
        lock = {fd, true, {}};
        take_desk_count(lock);
        return Join::joined;
    }
    close(fd);
    if (error == 0) {
        return Join::nothing_runs;
    }
    return means_held_by_another(error) ? Join::starting : means_no_locks(error) ? Join::no_locks : Join::failed;
}

bool locks_trusted_here() {
    struct statfs system {};
    if (statfs(".", &system) != 0) {
        return false;
    }
    constexpr long kNetworkFileSystems[] = {0x6969,     0x517B,     0xFF534D42, 0xFE534D42,
                                            0x65735546, 0x01021997, 0x00C36400, 0x5346414F};
    for (const long type : kNetworkFileSystems) {
        if (static_cast<long>(system.f_type) == type) {
            return false;
        }
    }
    return true;
}

int desks_now(const Directory& directory) {
    const int fd = open_journal_for_locks(directory, O_RDONLY);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    // Each count byte probed on its own: a desk that has gone leaves a gap below others.
    int desks = 0;
    for (off_t at = kFirstDeskByte; at < kFirstDeskByte + kMostDesksCounted; ++at) {
        desks += held_elsewhere(fd, at) ? 1 : 0;
    }
    close(fd);
    return desks;
}

off_t journal_size(const DeskLock& lock) {
    struct stat status {};
    return lock.ranged && fstat(lock.fd, &status) == 0 ? status.st_size : -1;
}

bool try_hold_marks(const DeskLock& lock) {
    return !lock.ranged || set_lock(lock.fd, F_WRLCK, kMarksByte) == 0;
}

void release_marks(const DeskLock& lock) {
    if (lock.ranged) {
        set_lock(lock.fd, F_UNLCK, kMarksByte);
    }
}

}  // namespace tolvank
