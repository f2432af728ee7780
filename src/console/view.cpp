// The one view of the dialogue: the steps of the core's dialogue as the screen's bytes,
// the match lines built in blocks, and the lines of everyone kept between keys.
#include "console/view.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "console/surroundings.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"

#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
#include <emmintrin.h>
#endif

namespace tolvank {

namespace {

// Output gathered into blocks, so that thousands of lines cost one stream write per
// block rather than a formatted print per line.
// The blocks go to `out`, or, when `kept` is given, onto the end of that string instead.
struct OutBlock {
    std::FILE* out = nullptr;
    std::string* kept = nullptr;
    std::size_t used = 0;
    std::array<char, 16384> bytes;  // written before they are read, so left uninitialised
};

void write_out(OutBlock& block, const char* bytes, std::size_t size) {
    if (block.kept != nullptr) {
        block.kept->append(bytes, size);
    } else {
        std::fwrite(bytes, 1, size, block.out);
    }
}

void flush_block(OutBlock& block) {
    write_out(block, block.bytes.data(), block.used);
    block.used = 0;
}

void add(OutBlock& block, std::string_view piece) {
    if (piece.size() > block.bytes.size() - block.used) {
        flush_block(block);
        if (piece.size() > block.bytes.size()) {
            write_out(block, piece.data(), piece.size());
            return;
        }
    }
    std::memcpy(block.bytes.data() + block.used, piece.data(), piece.size());
    block.used += piece.size();
}

// Copies `size` bytes 16 at a time, so that a short field costs one load and one store:
// up to 15 bytes more are read after `from` and written after `to`, which the roster's
// text, the line start and the block below leave room for. (A loop of memcpy calls would
// be turned back into a call of memcpy, which costs more than the copy of a short field.)
char* copy_in_sixteens(char* to, const char* from, std::size_t size) {
#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
    for (std::size_t done = 0; done < size; done += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done)));
    }
#else
    std::memcpy(to, from, size);
#endif
    return to + size;
}

// A block's room for a line beyond its own bytes, for copy_in_sixteens.
constexpr std::size_t kLineSlack = 16;

// The pieces of a match line, of sizes known when compiling.
constexpr std::string_view kMatchOpen = text::kMatchOpen;
constexpr std::string_view kMatchMiddle = text::kMatchMiddle;
constexpr std::string_view kMatchBetween = text::kMatchBetween;
constexpr std::string_view kMatchPresent = text::kMatchPresent;
constexpr std::string_view kMatchAbsent = text::kMatchAbsent;
constexpr std::string_view kOn = kHighlightOn;
constexpr std::string_view kOff = kHighlightOff;
constexpr std::size_t kMarkEnd = 4;  // "] 1\n" or "] 0\n", copied in one go
static_assert(kMatchPresent.size() == kMarkEnd && kMatchAbsent.size() == kMarkEnd);

// Adds entry `entry`'s line: `start` is "MATCH(", the search text and "): [", the same on
// every line, with kLineSlack bytes more to read.
void add_match_line(OutBlock& block, const Roster& roster, std::string_view start, std::size_t entry) {
    const std::string_view id = id_of(roster, entry);
    const std::string_view name = name_of(roster, entry);
    const std::size_t size = start.size() + id.size() + kMatchBetween.size() + name.size() + kMarkEnd;
    const char* const end = roster.marks[entry] == 1 ? kMatchPresent.data() : kMatchAbsent.data();
    if (size + kLineSlack > block.bytes.size() - block.used) {
        flush_block(block);
        if (size + kLineSlack > block.bytes.size()) {  // a field of kilobytes: piece by piece
            add(block, start);
            add(block, id);
            add(block, kMatchBetween);
            add(block, name);
            add(block, {end, kMarkEnd});
            return;
        }
    }
    char* to = block.bytes.data() + block.used;
    to = copy_in_sixteens(to, start.data(), start.size());
    to = copy_in_sixteens(to, id.data(), id.size());
    std::memcpy(to, kMatchBetween.data(), kMatchBetween.size());
    to = copy_in_sixteens(to + kMatchBetween.size(), name.data(), name.size());
    std::memcpy(to, end, kMarkEnd);
    block.used += size;
}

// Adds `bytes` with their control bytes spelt out, for a terminal.
void add_shown(OutBlock& block, std::string_view bytes) {
    if (!holds_terminal_control(bytes)) {
        add(block, bytes);
        return;
    }
    add(block, on_terminal(bytes));
}

// Where the first place of `text` (not empty) lies in `id`, letter case aside, widened to
// whole characters: a highlight never splits the bytes of a control or of a UTF-8
// character, so that each part shows as it does in the whole ID.
struct Part {
    std::size_t from = 0;
    std::size_t to = 0;
};

// The start of the character (a control as terminal_control_length() has it, a UTF-8
// sequence or a byte) that byte `at` of `id` lies in, and the start of the next one.
Part character_around(std::string_view id, std::size_t at) {
    std::size_t start = 0;
    while (start < id.size()) {
        const std::size_t control = terminal_control_length(id.substr(start));
        const std::size_t end = start + (control > 0 ? control : character_length(id.substr(start)));
        if (end > at) {
            return {start, end};
        }
        start = end;
    }
    return {at, at};
}

Part matched_part(std::string_view id, std::string_view text) {
    const std::size_t from = first_place(id, text);
    assert(from != std::string_view::npos);  // only the IDs that hold it are listed
    const std::size_t to = from + text.size();
    const Part last = character_around(id, to - 1);
    return {character_around(id, from).from, std::max(to, last.to)};
}

// Adds entry `entry`'s line as a terminal shows it: every control byte of the ID and the
// name spelt out (`start` has the search text so already) and, unless `highlighted` is empty,
// the part of the ID that it matches highlighted. Rarer than the plain lines, and bound
// by the terminal's speed, so built piece by piece.
void add_shown_match_line(OutBlock& block, const Roster& roster, std::string_view start, std::size_t entry,
                          std::string_view highlighted) {
    const std::string_view id = id_of(roster, entry);
    add(block, start);
    if (highlighted.empty()) {
        add_shown(block, id);
    } else {
        const Part part = matched_part(id, highlighted);
        add_shown(block, id.substr(0, part.from));
        add(block, kOn);
        add_shown(block, id.substr(part.from, part.to - part.from));
        add(block, kOff);
        add_shown(block, id.substr(part.to));
    }
    add(block, kMatchBetween);
    add_shown(block, name_of(roster, entry));
    add(block, roster.marks[entry] == 1 ? kMatchPresent : kMatchAbsent);
}

// The lines of the empty search text, from the view while the marks are those they were
// built for; built by the same add_match_line (or, for a terminal, add_shown_match_line)
// that writes the lines of any other text, so the two cannot differ, into a string of
// their exact size.
std::string_view everyone_lines(View& view, const Roster& roster, std::string_view start) {
    const bool shows_controls = view.display.shows_controls;
    if (view.everyone_marks != roster.marks || view.everyone.empty()) {
        const std::size_t count = entry_count(roster);
        std::size_t size = 0;
        for (std::size_t entry = 0; entry < count; ++entry) {
            size += start.size() + id_of(roster, entry).size() + kMatchBetween.size() + name_of(roster, entry).size() +
                    kMarkEnd;
        }
        view.everyone.clear();
        view.everyone.reserve(size);
        OutBlock block;
        block.kept = &view.everyone;
        for (std::size_t entry = 0; entry < count; ++entry) {
            if (shows_controls) {
                add_shown_match_line(block, roster, start, entry, {});
            } else {
                add_match_line(block, roster, start, entry);
            }
        }
        flush_block(block);
        // Built into the room it was given, in one piece; on a terminal a spelt-out
        // control may take more.
        assert(shows_controls || view.everyone.size() == size);
        view.everyone_marks = roster.marks;
    }
    return view.everyone;
}

// The start of every match line: "MATCH(", the search text as shown and "): [", with
// kLineSlack bytes more to read; on the stack for any text the keys make, so that a
// search of a small roster allocates nothing. A longer text is shown all the same.
struct LineStart {
    std::array<char, kMatchOpen.size() + kLongestSearch + kMatchMiddle.size() + kLineSlack> short_bytes;
    std::string long_bytes;
};

std::string_view line_start(LineStart& room, std::string_view shown) {
    const std::size_t size = kMatchOpen.size() + shown.size() + kMatchMiddle.size();
    char* bytes = room.short_bytes.data();
    if (size + kLineSlack > room.short_bytes.size()) {
        room.long_bytes.resize(size + kLineSlack);
        bytes = room.long_bytes.data();
    }
    kMatchOpen.copy(bytes, kMatchOpen.size());
    shown.copy(bytes + kMatchOpen.size(), shown.size());
    kMatchMiddle.copy(bytes + kMatchOpen.size() + shown.size(), kMatchMiddle.size());
    return {bytes, size};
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

const char* prompt_again_of(const View& view, const RollCall& call, std::string& room) {
    if (!view.display.shows_controls || call.question != Question::none || call.search_text.empty()) {
        return prompt_of(call);
    }
    room.assign(text::kSearchOpen);
    room += on_terminal(call.search_text);
    room += text::kSearchClose;
    room += text::kInputPrompt;
    return room.c_str();
}

void show_prompt(View& view, const RollCall& call) {
    std::fputs(prompt_of(call), view.out);
}

void show_step(View& view, const Step& step, const Roster& roster, const Matches& found) {
    if (step.line_ended) {
        std::fputs(text::kLineEnd, view.out);
    }
    switch (step.shown) {
        case Shown::nothing: break;
        case Shown::buffer_reset: std::fputs(text::kBufferReset, view.out); break;
        case Shown::search: show_matches(view, roster, found); break;
        case Shown::cancelled: std::fputs(text::kCancelled, view.out); break;
    }
    if (step.matched_nobody) {
        give_hint(view.display.key_hints, text::kNoMatchHint, view.out);
    }
}

void show_matches(View& view, const Roster& roster, const Matches& found) {
    const Display& display = view.display;
    assert(!display.highlights || display.shows_controls);
    OutBlock block;
    block.out = view.out;
    // On a terminal the text as it is shown, its controls spelt out; the search was for its bytes.
    const std::string_view text = found.text;
    std::string spelt_out;
    const std::string_view shown =
        display.shows_controls && holds_terminal_control(text) ? (spelt_out = on_terminal(text)) : text;
    add(block, text::kSearchOpen);
    add(block, shown);
    add(block, text::kSearchClose);
    LineStart room;
    const std::string_view start = line_start(room, shown);
    if (found.everyone) {
        add(block, everyone_lines(view, roster, start));
    } else if (display.shows_controls) {
        const std::string_view highlighted = display.highlights ? text : std::string_view();
        for (const std::uint32_t entry : found.entries) {
            add_shown_match_line(block, roster, start, entry, highlighted);
        }
    } else {
        for (const std::uint32_t entry : found.entries) {
            add_match_line(block, roster, start, entry);
        }
    }
    flush_block(block);
}

void show_confirmation(const View& view, const Roster& roster, std::size_t entry) {
    assert(entry < entry_count(roster));
    const char* const format = roster.marks[entry] == 1 ? text::kMarkedPresent : text::kMarkedAbsent;
    if (view.display.shows_controls) {
        const std::string id = on_terminal(id_of(roster, entry));
        const std::string name = on_terminal(name_of(roster, entry));
        std::fprintf(view.out, format, id.c_str(), name.c_str());
        return;
    }
    // Fields end in a zero byte in the roster's text, so their data are C strings.
    std::fprintf(view.out, format, id_of(roster, entry).data(), name_of(roster, entry).data());
}

}  // namespace tolvank
