#pragma once

// Where the roll call's keys come from: all it needs of a keyboard, so that the loop runs
// on a console, a string of keys or a fuzzer's bytes alike.

namespace tolvank {

// What a key source returns once the keys have run out: the end of the input, a
// terminal gone, or a signal that ends the roll call.
constexpr int kEndOfKeys = -1;
// What key_within() returns when no key came in the time.
constexpr int kNoKeyYet = -2;

// The keys of the roll call's loop. `read_key` waits for the next key of `reader` and returns its code, 0 to 255, or
// kEndOfKeys once the keys have ended, and on every later call. `prompt` is what the
// dialogue printed last that waits for this key, for a keyboard that must show it again
// (a terminal after the program was stopped and continued).
//
// `key_within`, for a wait on something else (another desk), waits at most `timeout_ms`
// for the cancel key that a person typed meanwhile, first in line: it returns that key,
// kNoKeyYet, or kEndOfKeys once the keys have ended. Any other key stays for read_key(),
// and keys that no person types (a file's) are never taken there, so that a wait changes
// none of them; without it, the wait takes no key at all.
struct KeySource {
    int (*read_key)(void* reader, const char* prompt) = nullptr;
    void* reader = nullptr;
    int (*key_within)(void* reader, int timeout_ms) = nullptr;
};

inline int next_key(const KeySource& keys, const char* prompt) {
    return keys.read_key(keys.reader, prompt);
}

inline int key_within(const KeySource& keys, int timeout_ms) {
    return keys.key_within != nullptr ? keys.key_within(keys.reader, timeout_ms) : kNoKeyYet;
}

}  // namespace tolvank
