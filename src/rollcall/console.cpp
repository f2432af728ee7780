#include "rollcall/console.hpp"

#include <unistd.h>

#include <cerrno>

#include "rollcall/host.hpp"

namespace tolvank {

namespace {

// Waits for more key bytes; false once the keys have ended.
bool take_more_keys(Console& console) {
    if (console.ended) {
        return false;
    }
    // Key mode first: a key typed as soon as the prompt shows must not be echoed.
    if (console.is_terminal && !console.in_key_mode) {
        console.in_key_mode = enter_key_mode(console.fd);
    }
    if (console.screen != nullptr) {
        std::fflush(console.screen);
    }
    for (;;) {
        const ssize_t got = read(console.fd, console.bytes.data(), console.bytes.size());
        if (got > 0) {
            console.next = 0;
            console.filled = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        console.ended = true;
        return false;
    }
}

}  // namespace

Console open_console(int fd, std::FILE* screen) {
    Console console;
    console.fd = fd;
    console.is_terminal = isatty(fd) != 0;
    const int screen_fd = screen != nullptr ? fileno(screen) : -1;
    console.screen = screen_fd >= 0 && isatty(screen_fd) != 0 ? screen : nullptr;
    return console;
}

int read_key(Console& console) {
    if (console.next == console.filled && !take_more_keys(console)) {
        return kEndOfKeys;
    }
    return console.bytes[console.next++];
}

void close_console(Console& console) {
    if (console.in_key_mode) {
        restore_terminal();
        console.in_key_mode = false;
    }
}

}  // namespace tolvank
