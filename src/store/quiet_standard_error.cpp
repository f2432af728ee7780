// Standard error sent to /dev/null for a while, and put back.
#include "store/quiet_standard_error.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tolvank {

int quiet_standard_error() {
    // Bytes still buffered in stderr go out before the switch, or they would end up in /dev/null.
    std::fflush(stderr);
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
        if (kept >= 0) {
            close(kept);
        }
        if (null >= 0) {
            close(null);
        }
        return -1;
    }
    close(null);
    return kept;
}

void restore_standard_error(int kept) {
    if (kept < 0) {
        return;
    }
    // Anything the quiet spell left buffered is flushed into /dev/null here; after the dup2 it
    // would appear on the real one.
    std::fflush(stderr);
    dup2(kept, STDERR_FILENO);
    close(kept);
}

}  // namespace tolvank
