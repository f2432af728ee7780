// A fault injector, loaded into the dynamically linked program with LD_PRELOAD: it counts
// the calls that change files (write, pwrite, fsync, fdatasync, rename, renameat, unlink,
// unlinkat) and, at the N-th, kills the process before the call happens or makes the call
// fail, so that a test can cut a run at every step it takes, the same step every time.
//
//   TOLVANK_FAULT_AT        N, counting from the process's start; unset or 0: count only
//   TOLVANK_FAULT           "kill" (SIGKILL, the default), "ENOSPC" or "EFBIG", or "SIGTERM"
//                           (sent just before the call, which then goes on)
//   TOLVANK_FAULT_TALLY     a file that holds the count so far, rewritten at every call,
//                           so that it survives a kill
//   TOLVANK_FAULT_STANDARD  "1": writes to standard output and error count too
//   TOLVANK_READ_TALLY      a file that holds the bytes read so far by read, pread and
//                           pread64 from any descriptor but standard input (the keys),
//                           rewritten at every such read: what a run reads of its files
//
// It uses the C library alone, and raw system calls for its own tally, so that it never
// counts itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What `error` holds for a SIGTERM sent to the process just before the call, which then goes on.
constexpr int kTerminate = -1;

struct Settings {
    long at = 0;
    int error = 0;  // 0: kill; kTerminate: SIGTERM; else the errno of a failure
    bool standard_counted = false;
    int tally_fd = -1;
    int read_tally_fd = -1;
};

int open_tally(const char* name) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

const Settings& settings() {
    static const Settings read = [] {
        Settings s;
        if (const char* at = std::getenv("TOLVANK_FAULT_AT")) {
            s.at = std::strtol(at, nullptr, 10);
        }
        if (const char* fault = std::getenv("TOLVANK_FAULT")) {
            s.error = std::strcmp(fault, "ENOSPC") == 0    ? ENOSPC
                      : std::strcmp(fault, "EFBIG") == 0   ? EFBIG
                      : std::strcmp(fault, "SIGTERM") == 0 ? kTerminate
                                                           : 0;
        }
        const char* standard = std::getenv("TOLVANK_FAULT_STANDARD");
        s.standard_counted = standard != nullptr && std::strcmp(standard, "1") == 0;
        if (const char* tally = std::getenv("TOLVANK_FAULT_TALLY")) {
            s.tally_fd = open_tally(tally);
        }
        if (const char* tally = std::getenv("TOLVANK_READ_TALLY")) {
            s.read_tally_fd = open_tally(tally);
        }
        return s;
    }();
    return read;
}

// Counts one call; true when it is to fail (errno set). At a kill it does not return.
bool fault_now() {
    static long calls = 0;  // the process's own count: a preloaded library has no other home for it
    const Settings& s = settings();
    ++calls;
    if (s.tally_fd >= 0) {
        char text[24];
        const int size = std::snprintf(text, sizeof text, "%020ld\n", calls);
        syscall(SYS_pwrite64, s.tally_fd, text, static_cast<std::size_t>(size), 0L);
    }
    if (s.at <= 0 || calls != s.at) {
        return false;
    }
    if (s.error == 0) {
        raise(SIGKILL);
    }
    if (s.error == kTerminate) {
        raise(SIGTERM);  // ends the process now, or once it lets the signal in, or ends the roll call
        return false;
    }
    errno = s.error;
    return true;
}

// Adds what a read returned to the tally of bytes read, when one is kept.
ssize_t counted_read(int fd, ssize_t got) {
    static long long bytes = 0;
    const Settings& s = settings();
    if (s.read_tally_fd >= 0 && fd != STDIN_FILENO && got > 0) {
        bytes += got;
        char text[24];
        const int size = std::snprintf(text, sizeof text, "%020lld\n", bytes);
        syscall(SYS_pwrite64, s.read_tally_fd, text, static_cast<std::size_t>(size), 0L);
    }
    return got;
}

bool counted_output(int fd) {
    return (fd != STDOUT_FILENO && fd != STDERR_FILENO) || settings().standard_counted;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t size) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return counted_output(fd) && fault_now() ? -1 : real(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return counted_output(fd) && fault_now() ? -1 : real(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return counted_output(fd) && fault_now() ? -1 : real(fd, bytes, size, offset);
}

ssize_t read(int fd, void* bytes, size_t size) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return counted_read(fd, real(fd, bytes, size));
}

ssize_t pread(int fd, void* bytes, size_t size, off_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return counted_read(fd, real(fd, bytes, size, offset));
}

ssize_t pread64(int fd, void* bytes, size_t size, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return counted_read(fd, real(fd, bytes, size, offset));
}

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    return fault_now() ? -1 : real(fd);
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    return fault_now() ? -1 : real(fd);
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return fault_now() ? -1 : real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return fault_now() ? -1 : real(from_dir, from, to_dir, to);
}

int unlink(const char* path) {
    static const auto real = next<int (*)(const char*)>("unlink");
    return fault_now() ? -1 : real(path);
}

int unlinkat(int dir, const char* path, int flags) {
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return fault_now() ? -1 : real(dir, path, flags);
}

}  // extern "C"
