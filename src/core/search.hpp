#pragma once

// The search over the roster's IDs and the lines that list what it finds.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_rules.hpp"
#include "core/display.hpp"
#include "core/roster.hpp"

namespace tolvank {

// Results of a search besides the index of the one entry it found.
constexpr std::int16_t kNoMatch = -1;
constexpr std::int16_t kSeveralMatches = -2;

// Bytes of the folded IDs after the last one, for the 16-byte loads of the search.
constexpr std::size_t kFoldedSlack = 16;

// What the search looks through: the roster's IDs with the letters a to z folded to A
// to Z, laid end to end, a zero byte after each; entry i's ID starts at id_starts[i], the
// last of its entry_count() + 1 offsets is where the IDs end, and kFoldedSlack zero bytes
// follow. Built at the first search that looks for a text, since a roll call that is
// only looked at never needs it; empty until then.
//
// `everyone` is the match lines of the empty search text, every entry's, as they were
// written when the marks were `everyone_marks`, plain or as a terminal shows them as
// `everyone_shown` says: a special key lists everyone, and a key pressed again and again
// then costs one write of the same lines instead of building them anew. Built at the
// first such search, again after any mark has changed.
struct SearchIndex {
    std::vector<char> folded_ids;
    std::vector<std::uint32_t> id_starts;
    std::string everyone;
    std::vector<std::uint8_t> everyone_marks;
    bool everyone_shown = false;  // `everyone` as a terminal shows it (Display::shows_controls)
};

// True when `text` occurs anywhere in `id`, ASCII letters compared without case: the
// rule that list_matches applies to every ID at once, over the folded IDs.
bool id_contains(std::string_view id, std::string_view text);

// Lists on `out` the search text and every entry whose ID contains it, in entry order,
// as `screen` shows them (the plain bytes by default). `text` never holds a zero byte (no
// key adds one), so a match never runs from one ID into the next. Returns the index of
// the entry when exactly one matches, else kNoMatch or kSeveralMatches.
std::int16_t list_matches(const Roster& roster, SearchIndex& index, std::string_view text, std::FILE* out,
                          const Display& screen = {});

}  // namespace tolvank
