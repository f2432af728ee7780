// The roll call's dialogue, one key at a time: the search, the quit question and the
// mark question with its "Already" questions.
#include "core/dialogue.hpp"

#include <cassert>

#include "core/key_source.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"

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

Step end(RollCall& call) {
    call.ended = true;
    return {.marked = std::nullopt, .ended = true};
}

Step set_mark(RollCall& call, Roster& roster, std::uint8_t mark) {
    roster.marks[call.entry] = mark;
    const Step step{.marked = call.entry, .ended = false};
    start_afresh(call);
    return step;
}

Step cancel(RollCall& call, std::FILE* out) {
    std::fputs(text::kCancelled, out);
    start_afresh(call);
    return {};
}

Step take_search_key(RollCall& call, const Roster& roster, SearchIndex& index, int key, std::FILE* out) {
    std::fputs(text::kLineEnd, out);
    if (key == kEndOfKeys) {
        return end(call);
    }
    if (key == kQuitKey && call.search_text.empty()) {
        call.question = Question::quit;
        return {};
    }
    if (key == kEnterKey || call.search_text.size() >= kLongestSearch) {
        std::fputs(text::kBufferReset, out);
        call.search_text.clear();
        return {};  // the key is dropped
    }
    if (key != 0) {  // the first byte of a special key adds nothing, yet searches again
        call.search_text.push_back(static_cast<char>(key));
    }
    Step step;
    step.matched_nobody = search_and_mark(call, roster, index, out) == kNoMatch;
    return step;
}

Step answer_quit(RollCall& call, int key) {
    if (key == kQuitConfirmKey || key == kEndOfKeys) {
        return end(call);
    }
    call.question = Question::none;  // the answer is used for nothing else
    return {};
}

Step answer_mark(RollCall& call, Roster& roster, int key, std::FILE* out) {
    if (key == kCancelKey || key == kEndOfKeys) {
        return cancel(call, out);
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
Step answer_already(RollCall& call, Roster& roster, const MarkChoice& choice, int key, std::FILE* out) {
    if (key == kEndOfKeys) {
        return cancel(call, out);
    }
    if (key != choice.key) {
        call.question = Question::mark;
        return {};
    }
    return set_mark(call, roster, choice.mark);
}

}  // namespace

const char* prompt_of(const RollCall& call) {
    switch (call.question) {
        case Question::none: return text::kInputPrompt;
        case Question::quit: return text::kQuitQuestion;
        case Question::mark: return text::kMarkQuestion;
        case Question::already_present: return text::kAlreadyPresent;
        case Question::already_absent: return text::kAlreadyAbsent;
    }
    return text::kInputPrompt;
}

const char* prompt_again_of(const RollCall& call, std::string& room) {
    if (!call.screen.shows_controls || call.question != Question::none || call.search_text.empty()) {
        return prompt_of(call);
    }
    room.assign(text::kSearchOpen);
    room += visible(call.search_text);
    room += text::kSearchClose;
    room += text::kInputPrompt;
    return room.c_str();
}

Step feed_key(RollCall& call, Roster& roster, SearchIndex& index, int key, std::FILE* out) {
    assert(!call.ended);
    assert(call.search_text.size() <= kLongestSearch);
    assert(!asks_about_an_entry(call.question) || call.entry < entry_count(roster));
    switch (call.question) {
        case Question::none: return take_search_key(call, roster, index, key, out);
        case Question::quit: return answer_quit(call, key);
        case Question::mark: return answer_mark(call, roster, key, out);
        case Question::already_present: return answer_already(call, roster, kPresent, key, out);
        case Question::already_absent: return answer_already(call, roster, kAbsent, key, out);
    }
    return {};
}

std::int16_t search_and_mark(RollCall& call, const Roster& roster, SearchIndex& index, std::FILE* out) {
    const std::int16_t result = list_matches(roster, index, call.search_text, out, call.screen);
    if (result >= 0) {
        call.question = Question::mark;
        call.entry = static_cast<std::size_t>(result);
    } else if (result == kNoMatch) {
        call.search_text.clear();
    }
    return result;
}

void print_confirmation(const Roster& roster, std::size_t entry, std::FILE* out, const Display& screen) {
    assert(entry < entry_count(roster));
    const char* const format = roster.marks[entry] == 1 ? text::kMarkedPresent : text::kMarkedAbsent;
    if (screen.shows_controls) {
        const std::string id = visible(id_of(roster, entry));
        const std::string name = visible(name_of(roster, entry));
        std::fprintf(out, format, id.c_str(), name.c_str());
        return;
    }
    // Fields end in a zero byte in the roster's text, so their data are C strings.
    std::fprintf(out, format, id_of(roster, entry).data(), name_of(roster, entry).data());
}

}  // namespace tolvank
