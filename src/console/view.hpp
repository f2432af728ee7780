#pragma once

// The one view of the roll call's dialogue: what each key led to, as the core's dialogue
// says it, turned into the bytes of the screen, plain or as a terminal shows them; the
// prompts, the confirmations and the hints.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.hpp"
#include "core/dialogue.hpp"
#include "core/roster.hpp"
#include "core/search.hpp"

namespace tolvank {

// Where the dialogue goes and how it is shown, for one roster.
// Invariants: `display` is set before the first step and stays as it is; `out` is set
// before anything is shown. `everyone`, unless empty, is the match lines of the empty
// search text, every entry's, as `display` shows them, written when the roster's marks
// were `everyone_marks`: a special key
// lists everyone, and a key pressed again and again then costs one write of the same
// lines instead of building them anew. Built at the first such search, again after any
// mark has changed.
struct View {
    std::FILE* out = nullptr;
    Display display;
    std::string everyone;
    std::vector<std::uint8_t> everyone_marks;
};

// What waits for the next key, printed before it is read: the input prompt or the open
// question.
const char* prompt_of(const RollCall& call);

// What a terminal shows again after the program was stopped: prompt_of(call) and, on a
// terminal while a search text waits for more keys, first its search line, so that the
// next key's effect is plain. Built in `room` when it is more than the prompt.
const char* prompt_again_of(const View& view, const RollCall& call, std::string& room);

void show_prompt(View& view, const RollCall& call);

// What the key of `step` showed before the next prompt; `found` is what its search found,
// in `roster`. After a search that found nobody, the hint about it on standard error.
void show_step(View& view, const Step& step, const Roster& roster, const Matches& found);

// The search line of found.text and a line for each entry found, in blocks, so that
// thousands of lines cost one stream write per block rather than a formatted print each.
void show_matches(View& view, const Roster& roster, const Matches& found);

// The line that confirms entry `entry`'s mark, as the roster has it.
void show_confirmation(const View& view, const Roster& roster, std::size_t entry);

}  // namespace tolvank
