#pragma once

// The search over the roster's IDs: which entries hold a text, in entry order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_rules.hpp"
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
struct SearchIndex {
    std::vector<char> folded_ids;
    std::vector<std::uint32_t> id_starts;
};

// What one search found, for whatever shows it. Kept by the caller from search to search,
// so that its storage serves the next: once the largest search has run, none allocates.
// Invariants, after find_matches(): `text` is the text looked for, as typed; `entries`
// are the entries whose ID holds it, in increasing order, except for the empty text,
// which every ID holds: then `everyone` is set and `entries` is left empty, so that a
// list of everyone costs nothing to say; `result` is the one entry when exactly one
// matched, else kNoMatch or kSeveralMatches.
struct Matches {
    std::string text;
    std::vector<std::uint32_t> entries;
    bool everyone = false;
    std::int16_t result = kNoMatch;
};

// The first place of `text` in `id`, ASCII letters compared without case, or
// std::string_view::npos when `id` does not hold it.
std::size_t first_place(std::string_view id, std::string_view text);

// True when `text` occurs anywhere in `id`, ASCII letters compared without case: the
// rule that find_matches applies to every ID at once, over the folded IDs.
bool id_contains(std::string_view id, std::string_view text);

// Finds every entry whose ID contains `text` and says so in `found`; returns
// found.result. `text` never holds a zero byte (no key adds one), so a match never runs
// from one ID into the next.
std::int16_t find_matches(const Roster& roster, SearchIndex& index, std::string_view text, Matches& found);

}  // namespace tolvank
