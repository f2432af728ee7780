#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

namespace tolvank {

// What read_key returns once the keys have run out (end of input, or a terminal gone).
constexpr int kEndOfKeys = -1;

// The operator's keyboard: the bytes of a file descriptor, one key per byte. On a
// terminal the keys are taken without echo, line editing or signal keys.
struct Console {
    int fd = 0;
    std::FILE* screen = nullptr;  // flushed before each wait for a key, when it is a terminal
    bool is_terminal = false;
    bool in_key_mode = false;
    bool ended = false;
    std::size_t next = 0;
    std::size_t filled = 0;
    std::array<unsigned char, 512> bytes{};
};

// `screen` is where the prompts go; it is flushed before each wait when it is a terminal.
Console open_console(int fd, std::FILE* screen);

// Waits for the next key and returns its code, 0 to 255, without echoing it; returns
// kEndOfKeys once the keys have ended, and on every later call.
int read_key(Console& console);

// Puts the terminal back as it was before the first key was read.
void close_console(Console& console);

}  // namespace tolvank
