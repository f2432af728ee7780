// The search: every ID holding the search text, found over the IDs folded once.
#include "core/search.hpp"

#include "core/rules.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>

#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
#include <emmintrin.h>
#endif

namespace tolvank {

namespace {

bool same_folded(char a, char b) {
    return fold_case(a) == fold_case(b);
}

// The entry whose ID holds position `at` of the IDs, looking from entry `from` on.
std::size_t entry_at(const SearchIndex& index, std::size_t at, std::size_t from) {
    // Matches come in entry order, often close together: try the next few first.
    const std::vector<std::uint32_t>& starts = index.id_starts;
    const std::size_t count = starts.size() - 1;
    for (std::size_t entry = from; entry < count && entry < from + 4; ++entry) {
        if (at < starts[entry + 1]) {
            return entry;
        }
    }
    const auto after = std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(from), starts.end(), at);
    return static_cast<std::size_t>(after - starts.begin()) - 1;
}

// The folded IDs, without the bytes after them.
std::string_view folded_ids(const Roster& roster, SearchIndex& index) {
    if (index.id_starts.empty()) {
        const std::size_t count = entry_count(roster);
        std::size_t size = 0;
        for (std::size_t entry = 0; entry < count; ++entry) {
            size += id_of(roster, entry).size() + 1;
        }
        index.folded_ids.assign(size + kFoldedSlack, '\0');
        index.id_starts.resize(count + 1);
        char* to = index.folded_ids.data();
        for (std::size_t entry = 0; entry < count; ++entry) {
            index.id_starts[entry] = static_cast<std::uint32_t>(to - index.folded_ids.data());
            const std::string_view id = id_of(roster, entry);
            to = std::transform(id.begin(), id.end(), to, fold_case) + 1;
        }
        index.id_starts[count] = static_cast<std::uint32_t>(size);
    }
    return {index.folded_ids.data(), index.id_starts.back()};
}

// The first place from `from` on where `wanted` (not empty) lies in `ids`, else the size
// of `ids`. A first byte that is nowhere is found as fast as memchr finds nothing; after
// the first place of the first byte, the first and the last byte of `wanted` are looked
// for together, 16 places at a time, and only a place that has both is compared whole.
std::size_t find_folded(std::string_view ids, std::string_view wanted, std::size_t from) {
    const std::size_t size = ids.size();
    const std::size_t last = wanted.size() - 1;
    if (from + wanted.size() > size) {
        return size;
    }
    const char* const bytes = ids.data();
    const void* first = std::memchr(bytes + from, wanted[0], size - last - from);
    if (first == nullptr) {
        return size;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(first) - bytes);
    const auto same_middle = [&](std::size_t place) {
        return last < 2 || std::memcmp(bytes + place + 1, wanted.data() + 1, last - 1) == 0;
    };
#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
    // The loads reach 15 bytes past the last place, into the kFoldedSlack bytes.
    const __m128i first_bytes = _mm_set1_epi8(wanted[0]);
    const __m128i last_bytes = _mm_set1_epi8(wanted[last]);
    for (; at + last < size; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + last));
        auto both = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first_bytes), _mm_cmpeq_epi8(ends, last_bytes))));
        for (; both != 0; both &= both - 1) {
            const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(both));
            if (place + last >= size) {
                return size;
            }
            if (same_middle(place)) {
                return place;
            }
        }
    }
    return size;
#else
    for (; at + last < size; ++at) {
        if (bytes[at] == wanted[0] && bytes[at + last] == wanted[last] && same_middle(at)) {
            return at;
        }
    }
    return size;
#endif
}

// Calls `add_line` with every entry whose ID holds `wanted` (folded, not empty), in entry
// order, and returns the one entry, kNoMatch or kSeveralMatches.
template <typename AddLine>
std::int16_t each_match(const Roster& roster, SearchIndex& index, std::string_view wanted, AddLine add_line) {
    // The folded IDs lie end to end, each ending in a zero byte, which no search text
    // holds: one pass over them visits every match in entry order.
    const std::string_view ids = folded_ids(roster, index);
    std::int16_t result = kNoMatch;
    std::size_t entry = 0;
    for (std::size_t at = find_folded(ids, wanted, 0); at < ids.size();
         at = find_folded(ids, wanted, index.id_starts[entry + 1])) {
        entry = entry_at(index, at, entry);
        add_line(entry);
        result = result == kNoMatch ? static_cast<std::int16_t>(entry) : kSeveralMatches;
    }
    return result;
}

}  // namespace

std::size_t first_place(std::string_view id, std::string_view text) {
    for (std::size_t at = 0; at + text.size() <= id.size(); ++at) {
        if (std::equal(text.begin(), text.end(), id.begin() + static_cast<std::ptrdiff_t>(at), same_folded)) {
            return at;
        }
    }
    return std::string_view::npos;
}

bool id_contains(std::string_view id, std::string_view text) {
    return first_place(id, text) != std::string_view::npos;
}

std::int16_t find_matches(const Roster& roster, SearchIndex& index, std::string_view text, Matches& found) {
    found.text.assign(text);
    found.entries.clear();
    found.everyone = text.empty();
    if (found.everyone) {  // every ID holds it
        const std::size_t count = entry_count(roster);
        found.result = count == 1 ? std::int16_t{0} : count > 1 ? kSeveralMatches : kNoMatch;
        return found.result;
    }
    // Folded on the stack for any text the keys make; a longer text is searched for all the same.
    std::array<char, kLongestSearch> short_wanted;
    std::string long_wanted;
    char* folded = short_wanted.data();
    if (text.size() > short_wanted.size()) {
        long_wanted.resize(text.size());
        folded = long_wanted.data();
    }
    std::transform(text.begin(), text.end(), folded, fold_case);
    found.result = each_match(roster, index, std::string_view(folded, text.size()),
                              [&](std::size_t entry) { found.entries.push_back(static_cast<std::uint32_t>(entry)); });
    return found.result;
}

}  // namespace tolvank
