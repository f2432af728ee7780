#pragma once

// The roll call's dialogue as a state machine: the search text, the question that is
// open and for whom. It is fed one key at a time and says what the key led to, as a
// record that prints nothing: reading the keys, showing what they led to, recording the
// marks and confirming them happen around it, in one loop, so that any front end can
// drive it. A search's findings are the entries' indices, not their lines, so that a
// list of thousands costs the front end's writing alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/roster.hpp"
#include "core/search.hpp"

namespace tolvank {

// What the next key answers.
enum class Question : std::uint8_t {
    none,             // the key goes into the search text
    quit,             // "Quit?": kQuitConfirmKey ends the roll call
    mark,             // present, absent or cancel, for `entry`
    already_present,  // `entry` is present already: kPresentKey again confirms
    already_absent,   // `entry` is absent already: kAbsentKey again confirms
};

inline bool asks_about_an_entry(Question question) {
    return question == Question::mark || question == Question::already_present || question == Question::already_absent;
}

// The roll call between two keys.
// Invariants: `search_text` never holds more than kLongestSearch bytes, nor a zero byte;
// it is empty whenever `question` is `quit`; `entry` is an entry of the roster whenever
// `question` asks about one; once `ended`, no key is taken.
struct RollCall {
    std::string search_text;
    Question question = Question::none;
    std::size_t entry = 0;
    bool ended = false;
};

// What a key showed before the next prompt, which is the question the key left open.
enum class Shown : std::uint8_t {
    nothing,       // only the prompt: a question answered, or asked again
    buffer_reset,  // Enter, or a key past kLongestSearch: the search text emptied, the key dropped
    search,        // the search text was looked for: the Matches given to feed_key() hold what it found
    cancelled,     // the mark question left without a mark
};

// What one key led to, in the order it shows: the end of the prompt's line, then `shown`.
// Invariants: `marked` only with `shown` nothing and no line end, as a mark answers a
// question; `matched_nobody` only with `shown` search.
struct Step {
    bool line_ended = false;  // the key answered the input prompt (its end too), whose line it ends
    Shown shown = Shown::nothing;
    // The entry whose mark the key set, in the roster already: the mark is to be recorded,
    // then confirmed, before the next prompt.
    std::optional<std::size_t> marked;
    bool ended = false;           // the roll call is over: no prompt, no more keys
    bool matched_nobody = false;  // the key made a search text that no ID holds; it starts afresh
};

// Takes one key (0 to 255, or kEndOfKeys) in the state `call` and says what it led to, up
// to the next prompt; sets a mark in `roster` when the key confirms one. A search puts
// its findings in `found`, which the caller keeps from key to key for its storage.
Step feed_key(RollCall& call, Roster& roster, SearchIndex& index, int key, Matches& found);

}  // namespace tolvank
