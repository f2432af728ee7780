// Files replaced whole: the listing at a start, its backup, a restored listing.
#include "store/replacement.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>

namespace tolvank {

namespace {

// Flushes the directory entry of a file just renamed to `path`, so that a power cut keeps
// the new name and not the old file's.
void sync_directory_of(const std::string& path) {
    const int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);  // a directory that cannot be read or flushed keeps the rename all the same
        close(fd);
    }
}

}  // namespace

// Every signal but those of the program's own faults, which cannot wait.
void hold_signals(sigset_t& before) {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(&held, fault);
    }
    sigprocmask(SIG_BLOCK, &held, &before);
}

void let_signals_in(const sigset_t& before) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

Replacement begin_replacement(const std::string& place) {
    Replacement replacement{place, place + ".new", -1, false, {}};
    hold_signals(replacement.signals_before);
    // One left by a kill is a start's own: removed, and the name taken afresh.
    unlink(replacement.beside.c_str());
    replacement.fd = open(replacement.beside.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (replacement.fd < 0) {
        let_signals_in(replacement.signals_before);
    }
    return replacement;
}

bool commit_replacement(Replacement& replacement) {
    assert(replacement.fd >= 0 && !replacement.committed);
    if (!sync_to_disk(replacement.fd) || rename(replacement.beside.c_str(), replacement.place.c_str()) != 0) {
        abandon_replacement(replacement);
        return false;
    }
    replacement.committed = true;
    sync_directory_of(replacement.place);
    let_signals_in(replacement.signals_before);
    return true;
}

void abandon_replacement(Replacement& replacement) {
    if (replacement.fd >= 0 && !replacement.committed) {
        unlink(replacement.beside.c_str());
        close(replacement.fd);
        let_signals_in(replacement.signals_before);
    }
    replacement.fd = -1;
}

bool replace_with(const std::string& place, std::string_view bytes) {
    Replacement replacement = begin_replacement(place);
    if (replacement.fd < 0) {
        return false;
    }
    if (!write_all(replacement.fd, bytes)) {
        abandon_replacement(replacement);
        return false;
    }
    const bool committed = commit_replacement(replacement);
    return (!committed || close(replacement.fd) == 0) && committed;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool sync_to_disk(int fd) {
    return fdatasync(fd) == 0 || errno == EINVAL;
}

bool write_all(int fd, std::string_view bytes, std::size_t* written) {
    const std::size_t size = bytes.size();
    while (!bytes.empty()) {
        const ssize_t piece = write(fd, bytes.data(), bytes.size());
        if (piece < 0 && errno == EINTR) {
            continue;
        }
        if (piece <= 0) {
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(piece));
    }
    if (written != nullptr) {
        *written = size - bytes.size();
    }
    return bytes.empty();
}

}  // namespace tolvank
