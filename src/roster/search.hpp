#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "rollcall/console.hpp"
#include "roster/listing.hpp"
#include "roster/roster.hpp"

namespace tolvank {

// Results of search_and_mark besides the index of the entry it marked.
constexpr std::int16_t kNoMatch = -1;  // nothing matched, or the operator cancelled
constexpr std::int16_t kSeveralMatches = -2;

// True when `text` occurs anywhere in `id`, ASCII letters compared without case: the
// rule that list_matches applies to every ID at once, over the IDs folded at loading.
bool id_contains(std::string_view id, std::string_view text);

// Lists on `out` the search text and every entry whose ID contains it, in entry order.
// Returns the index of the entry when exactly one matches, else kNoMatch or
// kSeveralMatches.
std::int16_t list_matches(const Roster& roster, std::string_view text, std::FILE* out);

// Lists on `out` every entry whose ID contains `text`. When exactly one does, asks the
// operator, with keys from `keys`, to mark it present or absent or to cancel; a mark is
// in `listing`, when there is one, before it is confirmed on `out`. Returns the index of
// the entry marked, kNoMatch or kSeveralMatches.
std::int16_t search_and_mark(Roster& roster, std::string_view text, Console& keys, std::FILE* out,
                             Listing* listing = nullptr);

}  // namespace tolvank
