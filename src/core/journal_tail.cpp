// The journal read from its end for a new roll call's number: the lines are passed over
// 16 bytes at a time, and only those that may be start lines or headers are parsed.
#include "core/journal_tail.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/journal_format.hpp"
#include "core/rules.hpp"

#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
#include <emmintrin.h>
#endif

namespace tolvank {

namespace {

// A tab before one of these begins the event field of a start line (new, resume, restore,
// join) or the header's "roll call" column: fields never hold a raw tab, so every such
// line has one, and few other lines do (an ID that begins with one of the letters).
bool begins_a_wanted_field(char c) {
    return c == 'n' || c == 'r' || c == 'j';
}

// The last place p below `end` - 1 where `bytes` holds a tab and then one of those letters;
// npos for none.
std::size_t last_tab_before_letter(std::string_view bytes, std::size_t end) {
    const char* const data = bytes.data();
#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
    constexpr std::size_t kBlock = 16;
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i n = _mm_set1_epi8('n');
    const __m128i r = _mm_set1_epi8('r');
    const __m128i j = _mm_set1_epi8('j');
    // The places of the 16 from `from` where a tab comes before one of the letters, as bits.
    const auto found_at = [&](std::size_t from) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 1));
        const __m128i letter =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, n), _mm_cmpeq_epi8(next, r)), _mm_cmpeq_epi8(next, j));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, tab), letter)));
    };
    // Two blocks a step, one test for both: nearly every block has none.
    for (; end >= 2 * kBlock + 1; end -= 2 * kBlock) {
        const std::size_t from = end - 2 * kBlock - 1;
        const std::uint32_t found = found_at(from) | (found_at(from + kBlock) << kBlock);
        if (found != 0) {
            return from + static_cast<std::size_t>(31 - std::countl_zero(found));
        }
    }
    for (; end >= kBlock + 1; end -= kBlock) {
        const std::size_t from = end - kBlock - 1;
        if (const std::uint32_t found = found_at(from)) {
            return from + static_cast<std::size_t>(31 - std::countl_zero(found));
        }
    }
#endif
    for (std::size_t at = end < 2 ? 0 : end - 1; at-- > 0;) {
        if (data[at] == '\t' && begins_a_wanted_field(data[at + 1])) {
            return at;
        }
    }
    return std::string_view::npos;
}

// True when the field after the tab at `tab` is a start line's event or the header's
// "roll call": the lines worth parsing.
bool names_a_wanted_field(std::string_view lines, std::size_t tab) {
    const std::string_view after = lines.substr(tab + 1);
    for (const std::string_view field : {"new\t", "resume\t", "restore\t", "join\t", "roll call\t"}) {
        if (after.starts_with(field)) {
            return true;
        }
    }
    return false;
}

bool is_header(std::string_view line) {
    return line == kJournalHeader.substr(0, kJournalHeader.size() - 1) ||
           line == kUncheckedJournalHeader.substr(0, kUncheckedJournalHeader.size() - 1);
}

// One whole line read as a full reading of the journal reads it.
void add_tail_line(JournalTail& tail, std::string_view line) {
    if (line.size() > kLongestJournalLine) {
        tail.unsure = true;  // skipped by a full reading, whatever it holds
        return;
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (is_header(line)) {
        tail.unsure = true;
        return;
    }
    const std::optional<JournalLine> parsed = parse_journal_line(line);
    if (!parsed || parsed->entries == 0 || parsed->entries > kMaxEntries) {
        return;
    }
    const JournalEvent event = parsed->event;
    if (event == JournalEvent::started || event == JournalEvent::resumed || event == JournalEvent::joined ||
        event == JournalEvent::restored) {
        tail.highest = std::max(tail.highest, parsed->roll_call);
        tail.settled = event == JournalEvent::started || event == JournalEvent::restored;
    }
}

}  // namespace

void add_tail_lines(JournalTail& tail, std::string_view lines) {
    std::size_t end = lines.size();
    while (!tail.settled && !tail.unsure) {
        const std::size_t tab = last_tab_before_letter(lines, end);
        if (tab == std::string_view::npos) {
            return;
        }
        if (!names_a_wanted_field(lines, tab)) {
            end = tab + 1;  // an ID, say, that begins with one of the letters
            continue;
        }
        const std::size_t line_feed = lines.rfind('\n', tab);
        const std::size_t begin = line_feed == std::string_view::npos ? 0 : line_feed + 1;
        const std::size_t line_end = std::min(lines.find('\n', tab), lines.size());
        add_tail_line(tail, lines.substr(begin, line_end - begin));
        end = begin;
    }
}

std::size_t next_roll_call(const JournalTail& tail) {
    return tail.highest + 1;
}

}  // namespace tolvank
