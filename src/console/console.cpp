// The operator's keyboard: key bytes read from standard input, a terminal's sequences
// decoded, the terminal in key mode while a key is awaited, the prompt shown again after a stop.
#include "console/console.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/host.hpp"
#include "console/key_decoder.hpp"
#include "core/rules.hpp"

namespace tolvank {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr int kWithoutLimit = -1;

// How long the bytes after an Escape may take to arrive before it counts as the Escape
// key itself. A terminal writes a key's whole sequence at once, so they follow within a
// millisecond or two, even over SSH; no one types a second key within 40 ms. A shorter
// wait could split a sequence that a busy link delivers in two pieces; a longer one
// makes the Escape key feel slow.
constexpr int kSequenceWaitMs = 40;

// Acts on the signals since the last look; false once they end the roll call. After a
// stop the shell has written below the prompt, and on the way back the terminal may
// have been cleared: the prompt shows again, so that the operator sees what is asked.
bool keys_may_continue(const Console& console) {
    const AfterSignals after = act_on_signals();
    if (after == AfterSignals::continued && console.is_terminal && console.dialogue_terminal != nullptr &&
        console.prompt != nullptr) {
        std::fputs(console.prompt, console.dialogue_terminal);
        std::fflush(console.dialogue_terminal);
    }
    return after != AfterSignals::end;
}

// Reads more key bytes after those not yet taken, waiting at most `timeout_ms`. Returns
// false after a timeout, and at the end of the keys (then `ended` is set).
bool read_more(Console& console, int timeout_ms) {
    std::memmove(console.bytes.data(), console.bytes.data() + console.next, console.filled - console.next);
    console.filled -= console.next;
    console.next = 0;
    while (!console.ended) {
        if (!keys_may_continue(console)) {
            console.ended = true;
            break;
        }
        const Wait wait = wait_for_input(console.fd, timeout_ms);
        if (wait == Wait::timed_out) {
            return false;
        }
        if (wait == Wait::interrupted) {
            continue;
        }
        const ssize_t got =
            read(console.fd, console.bytes.data() + console.filled, console.bytes.size() - console.filled);
        if (got > 0) {
            console.filled += static_cast<std::size_t>(got);
            return true;
        }
        console.ended = got == 0 || (errno != EINTR && errno != EAGAIN);
    }
    return false;
}

// The next key from a terminal, its sequences decoded.
int next_terminal_key(Console& console) {
    for (;;) {
        if (console.next == console.filled && !read_more(console, kWithoutLimit)) {
            return kEndOfKeys;
        }
        const std::span<const unsigned char> pending(console.bytes.data() + console.next,
                                                     console.filled - console.next);
        DecodedKey key = decode_key(pending, console.erase);
        if (key.kind == KeyKind::incomplete) {
            if (read_more(console, kSequenceWaitMs)) {
                continue;
            }
            if (console.ended) {
                return kEndOfKeys;
            }
            key = {KeyKind::plain, 1, kEscape};  // nothing followed in time
        }
        console.next += key.length;
        if (key.kind == KeyKind::special) {
            console.second_code = key.code;
            return 0;
        }
        if (key.kind == KeyKind::plain) {
            return key.code;
        }
    }
}

}  // namespace

Console open_console(int fd, std::FILE* dialogue) {
    Console console;
    console.fd = fd;
    termios settings{};
    console.is_terminal = tcgetattr(fd, &settings) == 0;
    console.erase = console.is_terminal ? settings.c_cc[VERASE] : 0;
    const int dialogue_fd = dialogue != nullptr ? fileno(dialogue) : -1;
    console.dialogue_terminal = dialogue_fd >= 0 && isatty(dialogue_fd) != 0 ? dialogue : nullptr;
    return console;
}

int read_key(Console& console, const char* prompt) {
    console.prompt = prompt;
    // Key mode first: a key typed as soon as the prompt shows must not be echoed.
    if (console.is_terminal && !console.in_key_mode) {
        console.in_key_mode = enter_key_mode(console.fd);
    }
    if (console.dialogue_terminal != nullptr) {
        std::fflush(console.dialogue_terminal);
    }
    // At every key, not only before a wait: keys that are always ready, or a buffer
    // full of them, must not hold a signal off.
    if (!console.ended && !keys_may_continue(console)) {
        console.ended = true;
    }
    if (console.ended) {
        return kEndOfKeys;
    }
    if (console.second_code >= 0) {
        const int code = console.second_code;
        console.second_code = -1;
        return code;
    }
    if (!console.is_terminal) {
        if (console.next == console.filled && !read_more(console, kWithoutLimit)) {
            return kEndOfKeys;
        }
        return console.bytes[console.next++];
    }
    return next_terminal_key(console);
}

int key_within(Console& console, int timeout_ms) {
    if (!console.ended && !keys_may_continue(console)) {
        console.ended = true;
    }
    if (console.ended) {
        return kEndOfKeys;
    }
    // Keys typed meanwhile wait their turn, unread: only the cancel key, first in line, is
    // taken, since it gives up what is waited for.
    const bool pending = console.second_code >= 0 || console.next < console.filled;
    if (console.is_terminal && !pending && read_more(console, timeout_ms)) {
        timeout_ms = 0;
    }
    if (console.is_terminal && console.second_code < 0 && console.next < console.filled &&
        console.bytes[console.next] == kCancelKey) {
        ++console.next;
        return kCancelKey;
    }
    wait_for_input(-1, timeout_ms);  // a pause that a signal cuts short; ppoll ignores fd -1
    if (console.ended || !keys_may_continue(console)) {
        console.ended = true;
        return kEndOfKeys;
    }
    return kNoKeyYet;
}

KeySource key_source_of(Console& console) {
    return {[](void* reader, const char* prompt) { return read_key(*static_cast<Console*>(reader), prompt); }, &console,
            [](void* reader, int timeout_ms) { return key_within(*static_cast<Console*>(reader), timeout_ms); }};
}

void close_console(Console& console) {
    if (console.dialogue_terminal != nullptr) {
        std::fflush(console.dialogue_terminal);  // the dialogue shows before what follows on standard error
    }
    if (console.in_key_mode) {
        restore_terminal();
        console.in_key_mode = false;
    }
}

}  // namespace tolvank
