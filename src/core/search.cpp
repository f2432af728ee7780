// The search: every ID holding the search text, found over the IDs folded once, and the
// match lines written in blocks.
#include "core/search.hpp"

#include "core/out_block.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"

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
    if (!holds_control(bytes)) {
        add(block, bytes);
        return;
    }
    add(block, visible(bytes));
}

// Where the first place of `wanted` (folded, not empty) lies in `id`, letter case aside,
// widened to whole controls: a highlight never splits the two bytes of a C1 control.
struct Part {
    std::size_t from = 0;
    std::size_t to = 0;
};

Part matched_part(std::string_view id, std::string_view wanted) {
    std::size_t from = 0;
    while (from + wanted.size() <= id.size() &&
           !std::equal(wanted.begin(), wanted.end(), id.begin() + static_cast<std::ptrdiff_t>(from), same_folded)) {
        ++from;
    }
    assert(from + wanted.size() <= id.size());  // only the IDs that hold it are listed
    std::size_t to = from + wanted.size();
    if (from > 0 && control_length(id.substr(from - 1)) == 2) {
        from -= 1;
    }
    if (to < id.size() && control_length(id.substr(to - 1)) == 2) {
        to += 1;
    }
    return {from, to};
}

// Adds entry `entry`'s line as a terminal shows it: every control byte of the ID and the
// name spelt out (`start` has the search text so already) and, unless `wanted` is empty,
// the part of the ID that it matched highlighted. Rarer than the plain lines, and bound
// by the terminal's speed, so built piece by piece.
void add_shown_match_line(OutBlock& block, const Roster& roster, std::string_view start, std::size_t entry,
                          std::string_view wanted) {
    const std::string_view id = id_of(roster, entry);
    add(block, start);
    if (wanted.empty()) {
        add_shown(block, id);
    } else {
        const Part part = matched_part(id, wanted);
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

// The lines of the empty search text, from `index` while the marks and the screen are
// those they were built for; built by the same add_match_line (or, for a terminal,
// add_shown_match_line) that writes the lines of any other text, so the two cannot
// differ, into a string of their exact size.
std::string_view everyone_lines(const Roster& roster, SearchIndex& index, std::string_view start, bool shows_controls) {
    if (index.everyone_marks != roster.marks || index.everyone.empty() || index.everyone_shown != shows_controls) {
        const std::size_t count = entry_count(roster);
        std::size_t size = 0;
        for (std::size_t entry = 0; entry < count; ++entry) {
            size += start.size() + id_of(roster, entry).size() + kMatchBetween.size() + name_of(roster, entry).size() +
                    kMarkEnd;
        }
        index.everyone.clear();
        index.everyone.reserve(size);
        OutBlock block;
        block.kept = &index.everyone;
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
        assert(shows_controls || index.everyone.size() == size);
        index.everyone_marks = roster.marks;
        index.everyone_shown = shows_controls;
    }
    return index.everyone;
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

bool id_contains(std::string_view id, std::string_view text) {
    if (id.size() < text.size()) {
        return false;
    }
    for (std::size_t at = 0; at + text.size() <= id.size(); ++at) {
        if (std::equal(text.begin(), text.end(), id.begin() + static_cast<std::ptrdiff_t>(at), same_folded)) {
            return true;
        }
    }
    return false;
}

std::int16_t list_matches(const Roster& roster, SearchIndex& index, std::string_view text, std::FILE* out,
                          const Display& screen) {
    assert(!screen.highlights || screen.shows_controls);
    OutBlock block;
    block.out = out;
    // On a terminal the text as it is shown, its controls spelt out; the search is for its bytes.
    std::string spelt_out;
    const std::string_view shown = screen.shows_controls && holds_control(text) ? (spelt_out = visible(text)) : text;
    add(block, text::kSearchOpen);
    add(block, shown);
    add(block, text::kSearchClose);
    // The start of every match line, on the stack for any text the keys make, so that a
    // search of a small roster allocates nothing. A longer text is searched for all the same.
    const std::size_t start_size = kMatchOpen.size() + shown.size() + kMatchMiddle.size();
    std::array<char, kMatchOpen.size() + kLongestSearch + kMatchMiddle.size() + kLineSlack> short_start;
    std::string long_start;
    char* start_bytes = short_start.data();
    if (start_size + kLineSlack > short_start.size()) {
        long_start.resize(start_size + kLineSlack);
        start_bytes = long_start.data();
    }
    kMatchOpen.copy(start_bytes, kMatchOpen.size());
    shown.copy(start_bytes + kMatchOpen.size(), shown.size());
    kMatchMiddle.copy(start_bytes + kMatchOpen.size() + shown.size(), kMatchMiddle.size());
    const std::string_view start(start_bytes, start_size);
    const std::size_t count = entry_count(roster);
    std::int16_t result = kNoMatch;
    if (text.empty()) {  // every ID holds it
        add(block, everyone_lines(roster, index, start, screen.shows_controls));
        if (count == 1) {
            result = 0;
        } else if (count > 1) {
            result = kSeveralMatches;
        }
    } else {
        std::array<char, kLongestSearch> short_wanted;
        std::string long_wanted;
        char* folded = short_wanted.data();
        if (text.size() > short_wanted.size()) {
            long_wanted.resize(text.size());
            folded = long_wanted.data();
        }
        std::transform(text.begin(), text.end(), folded, fold_case);
        const std::string_view wanted(folded, text.size());
        const std::string_view highlighted = screen.highlights ? wanted : std::string_view();
        if (screen.shows_controls) {
            result = each_match(roster, index, wanted, [&](std::size_t entry) {
                add_shown_match_line(block, roster, start, entry, highlighted);
            });
        } else {
            result = each_match(roster, index, wanted,
                                [&](std::size_t entry) { add_match_line(block, roster, start, entry); });
        }
    }
    flush_block(block);
    return result;
}

}  // namespace tolvank
