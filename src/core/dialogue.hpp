#pragma once

// The roll call's dialogue as a state machine: the search text, the question that is
// open and for whom. It is fed one key at a time and says what the key led to; reading
// the keys, recording the marks and confirming them happen around it, in one loop. What a
// key prints goes straight to the stream it is given, since a search may list thousands
// of entries, written in blocks, and a copy of them would cost as much again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/display.hpp"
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
// `question` asks about one; once `ended`, no key is taken. `screen` is set before the
// first key and stays as it is.
struct RollCall {
    std::string search_text;
    Question question = Question::none;
    std::size_t entry = 0;
    bool ended = false;
    Display screen;  // how the dialogue is shown: the plain bytes unless on a terminal
};

// What one key led to, besides what it printed.
struct Step {
    // The entry whose mark the key set, in the roster already: the mark is to be recorded,
    // then confirmed with print_confirmation(), before the next prompt.
    std::optional<std::size_t> marked;
    bool ended = false;           // the roll call is over: no prompt, no more keys
    bool matched_nobody = false;  // the key made a search text that no ID holds; it starts afresh
};

// What waits for the next key, printed before it is read: the input prompt or the open
// question. It is also what a terminal shows again after the program was stopped.
const char* prompt_of(const RollCall& call);

// What a terminal shows again after the program was stopped: prompt_of(call) and, on a
// terminal while a search text waits for more keys, first its search line, so that the
// next key's effect is plain. Built in `room` when it is more than the prompt.
const char* prompt_again_of(const RollCall& call, std::string& room);

// Takes one key (0 to 255, or kEndOfKeys) in the state `call` and prints on `out` what it
// leads to, up to the next prompt; sets a mark in `roster` when the key confirms one.
Step feed_key(RollCall& call, Roster& roster, SearchIndex& index, int key, std::FILE* out);

// Lists the entries whose ID holds the search text and, when exactly one does, opens the
// mark question for it. Returns the result of list_matches(): the entry, kNoMatch or
// kSeveralMatches; the search text is kept only for several matches.
std::int16_t search_and_mark(RollCall& call, const Roster& roster, SearchIndex& index, std::FILE* out);

// The line that confirms entry `entry`'s mark, as the roster has it, shown as `screen` says.
void print_confirmation(const Roster& roster, std::size_t entry, std::FILE* out, const Display& screen = {});

}  // namespace tolvank
