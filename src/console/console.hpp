#pragma once

// The operator's keyboard, one key code per call, as the roll call's loop reads it.

#include <array>
#include <cstddef>
#include <cstdio>

#include "core/key_source.hpp"

namespace tolvank {

// The operator's keyboard. Redirected, its keys are the bytes of a file descriptor; on a
// terminal they are taken without echo or line editing, and the sequence that a special
// key sends comes back as code 0 and then the key's PC scan code.
struct Console {
    int fd = 0;
    std::FILE* dialogue_terminal = nullptr;  // the dialogue's stream when it is a terminal: flushed before each key
    bool is_terminal = false;
    bool in_key_mode = false;
    bool ended = false;
    unsigned char erase = 0;       // the terminal's erase character, taken as Backspace
    const char* prompt = nullptr;  // what waits for the key being read, shown again after a stop
    int second_code = -1;          // the scan code due after a special key's 0
    std::size_t next = 0;          // the bytes from `next` to `filled` are not taken yet
    std::size_t filled = 0;
    std::array<unsigned char, 512> bytes{};
};

// `dialogue` is where the prompts go; it is flushed before each key when it is a terminal.
Console open_console(int fd, std::FILE* dialogue);

// Waits for the next key and returns its code, 0 to 255, without echoing it; returns
// kEndOfKeys once the keys have ended, and on every later call. `prompt` is what the
// dialogue printed last that waits for the key (nullptr: nothing).
int read_key(Console& console, const char* prompt);

// For a wait on something else, at most `timeout_ms`: the cancel key when a person typed
// it on the terminal and no other key before it, kNoKeyYet, or kEndOfKeys once the keys
// have ended (an end signal too). Other keys stay for read_key(); keys from a file or a
// pipe are never taken here.
int key_within(Console& console, int timeout_ms);

// The console as the key source that the mark dialogue reads.
KeySource key_source_of(Console& console);

// Shows what is left of the dialogue and puts the terminal back as it was before the
// first key was read.
void close_console(Console& console);

}  // namespace tolvank
