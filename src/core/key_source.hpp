#pragma once

// Where the roll call's keys come from: all it needs of a keyboard, so that the loop runs
// on a console, a string of keys or a fuzzer's bytes alike.

namespace tolvank {

// What a key source returns once the keys have run out: the end of the input, a
// terminal gone, or a signal that ends the roll call.
constexpr int kEndOfKeys = -1;

// The keys of the roll call's loop. `read_key` waits for the next key of `reader` and returns its code, 0 to 255, or
// kEndOfKeys once the keys have ended, and on every later call. `prompt` is what the
// dialogue printed last that waits for this key, for a keyboard that must show it again
// (a terminal after the program was stopped and continued).
struct KeySource {
    int (*read_key)(void* reader, const char* prompt) = nullptr;
    void* reader = nullptr;
};

inline int next_key(const KeySource& keys, const char* prompt) {
    return keys.read_key(keys.reader, prompt);
}

}  // namespace tolvank
