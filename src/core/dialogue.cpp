// The roll call's dialogue, one key at a time: the search, the quit question and the
// mark question with its "Already" questions.
#include "core/dialogue.hpp"

#include <cassert>

#include "core/key_source.hpp"
#include "core/rules.hpp"

namespace tolvank {

namespace {

// What a key at the mark question sets, and the question it asks first when the entry
// has that mark already.
struct MarkChoice {
    char key;
    std::uint8_t mark;
    Question already;
};

constexpr MarkChoice kPresent{kPresentKey, 1, Question::already_present};
constexpr MarkChoice kAbsent{kAbsentKey, 0, Question::already_absent};

const MarkChoice* choice_for(int key) {
    if (key == kPresent.key) {
        return &kPresent;
    }
    return key == kAbsent.key ? &kAbsent : nullptr;
}

// An empty search text and no question, as after every search but one of several matches.
void start_afresh(RollCall& call) {
    call.search_text.clear();
    call.question = Question::none;
}

Step end(RollCall& call, Step step = {}) {
    call.ended = true;
    step.ended = true;
    return step;
}

Step set_mark(RollCall& call, Roster& roster, std::uint8_t mark) {
    roster.marks[call.entry] = mark;
    Step step;
    step.marked = call.entry;
    start_afresh(call);
    return step;
}

Step cancel(RollCall& call) {
    start_afresh(call);
    Step step;
    step.shown = Shown::cancelled;
    return step;
}

// Looks for the search text and, when exactly one ID holds it, opens the mark question
// for that entry; the search text is kept only for several matches.
std::int16_t search_and_mark(RollCall& call, const Roster& roster, SearchIndex& index, Matches& found) {
    const std::int16_t result = find_matches(roster, index, call.search_text, found);
    if (result >= 0) {
        call.question = Question::mark;
        call.entry = static_cast<std::size_t>(result);
    } else if (result == kNoMatch) {
        call.search_text.clear();
    }
    return result;
}

Step take_search_key(RollCall& call, const Roster& roster, SearchIndex& index, int key, Matches& found) {
    Step step;
    step.line_ended = true;
    if (key == kEndOfKeys) {
        return end(call, step);
    }
    if (key == kQuitKey && call.search_text.empty()) {
        call.question = Question::quit;
        return step;
    }
    if (key == kEnterKey || call.search_text.size() >= kLongestSearch) {
        call.search_text.clear();
        step.shown = Shown::buffer_reset;
        return step;  // the key is dropped
    }
    if (key != 0) {  // the first byte of a special key adds nothing, yet searches again
        call.search_text.push_back(static_cast<char>(key));
    }
    step.shown = Shown::search;
    step.matched_nobody = search_and_mark(call, roster, index, found) == kNoMatch;
    return step;
}

Step answer_quit(RollCall& call, int key) {
    if (key == kQuitConfirmKey || key == kEndOfKeys) {
        return end(call);
    }
    call.question = Question::none;  // the answer is used for nothing else
    return {};
}

Step answer_mark(RollCall& call, Roster& roster, int key) {
    if (key == kCancelKey || key == kEndOfKeys) {
        return cancel(call);
    }
    const MarkChoice* const choice = choice_for(key);
    if (choice == nullptr) {
        return {};  // the question is asked again
    }
    if (roster.marks[call.entry] == choice->mark) {
        call.question = choice->already;
        return {};
    }
    return set_mark(call, roster, choice->mark);
}

// Any answer but the confirming key leads back to the mark question.
Step answer_already(RollCall& call, Roster& roster, const MarkChoice& choice, int key) {
    if (key == kEndOfKeys) {
        return cancel(call);
    }
    if (key != choice.key) {
        call.question = Question::mark;
        return {};
    }
    return set_mark(call, roster, choice.mark);
}

Step answer(RollCall& call, Roster& roster, SearchIndex& index, int key, Matches& found) {
    switch (call.question) {
        case Question::none: return take_search_key(call, roster, index, key, found);
        case Question::quit: return answer_quit(call, key);
        case Question::mark: return answer_mark(call, roster, key);
        case Question::already_present: return answer_already(call, roster, kPresent, key);
        case Question::already_absent: return answer_already(call, roster, kAbsent, key);
    }
    return {};
}

}  // namespace

Step feed_key(RollCall& call, Roster& roster, SearchIndex& index, int key, Matches& found) {
    assert(!call.ended);
    assert(call.search_text.size() <= kLongestSearch);
    assert(!asks_about_an_entry(call.question) || call.entry < entry_count(roster));
    const Step step = answer(call, roster, index, key, found);
    assert(!step.marked || (step.shown == Shown::nothing && !step.line_ended));
    assert(!step.matched_nobody || step.shown == Shown::search);
    return step;
}

}  // namespace tolvank
