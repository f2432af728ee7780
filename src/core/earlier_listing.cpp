// The listing of an earlier roll call read back, for a resume: the one parser of a file
// that users may edit, so it takes only exactly what write_listing() writes.
#include "core/earlier_listing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/byte_rules.hpp"
#include "core/listing_format.hpp"
#include "core/rules.hpp"

#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
#include <emmintrin.h>
#endif

namespace tolvank {

namespace {

// Moves past `expected` at the start of `rest`; false when it is not there.
bool skip(std::string_view& rest, std::string_view expected) {
    if (!rest.starts_with(expected)) {
        return false;
    }
    rest.remove_prefix(expected.size());
    return true;
}

// Reads entry `entry`'s line from the start of `rest`, its mark into `mark`.
bool read_entry_line(std::string_view& rest, const Roster& roster, std::size_t entry, std::uint8_t& mark) {
    std::array<char, 24> number{};
    const char* number_end = std::to_chars(number.data(), number.data() + number.size(), entry).ptr;
    if (!skip(rest, {number.data(), static_cast<std::size_t>(number_end - number.data())}) || !skip(rest, "\t") ||
        !skip(rest, id_of(roster, entry)) || !skip(rest, "\t") || !skip(rest, name_of(roster, entry)) ||
        !skip(rest, "\t") || rest.empty() || (rest.front() != '0' && rest.front() != '1')) {
        return false;
    }
    mark = rest.front() == '1' ? 1 : 0;
    rest.remove_prefix(1);
    return skip(rest, "\r\n");
}

bool ends_a_field(char c) {
    return c == '\0' || is_table_space(c);
}

// A field of an entry line and the tab after it: bytes that a table's field may hold.
bool skip_field(std::string_view& rest) {
    std::size_t at = 0;
    while (at < rest.size() && !ends_a_field(rest[at])) {
        ++at;
    }
    if (at == 0 || at == rest.size() || rest[at] != '\t') {
        return false;
    }
    rest.remove_prefix(at + 1);
    return true;
}

// Reads the line of entry `entry` of any table; its mark into `mark`.
bool read_any_entry_line(std::string_view& rest, std::size_t entry, bool& present) {
    std::array<char, 24> number{};
    const char* number_end = std::to_chars(number.data(), number.data() + number.size(), entry).ptr;
    std::string_view line = rest;
    if (!skip(line, {number.data(), static_cast<std::size_t>(number_end - number.data())}) || !skip(line, "\t") ||
        !skip_field(line) || !skip_field(line) || line.empty() || (line.front() != '0' && line.front() != '1')) {
        return false;
    }
    present = line.front() == '1';
    line.remove_prefix(1);
    if (!skip(line, "\r\n")) {
        return false;
    }
    rest = line;
    return true;
}

int rank_of(const ListingWorth& worth) {
    return worth.empty ? -1 : (worth.present > 0 ? 2 : 0) + (worth.complete ? 1 : 0);
}

}  // namespace

namespace {

// The line feeds of `bytes`, and whether a line in them ends marked present ("\t1\r\n":
// a tab never stands in a field). A start runs it over the largest listing and its backup.
struct PieceCount {
    std::size_t line_feeds = 0;
    bool present = false;
};

// One pass without branches, which compilers turn into vector code at their highest
// optimisation and leave a byte at a time below it.
PieceCount count_piece_plainly(std::string_view bytes) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t line_feeds = 0;
    // Counted in runs short enough for a byte to hold the count, so that the vector code
    // works on whole bytes.
    constexpr std::size_t kRun = 255;
    for (std::size_t from = 0; from < bytes.size(); from += kRun) {
        const std::size_t to = std::min(bytes.size(), from + kRun);
        unsigned char run = 0;
        for (std::size_t i = from; i < to; ++i) {
            run = static_cast<unsigned char>(run + (data[i] == '\n' ? 1 : 0));
        }
        line_feeds += run;
    }
    unsigned char present = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        present |= static_cast<unsigned char>((data[i] == '\t') & (data[i + 1] == '1') & (data[i + 2] == '\r') &
                                              (data[i + 3] == '\n'));
    }
    return {line_feeds, present != 0};
}

#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
// The line feeds of `data` from `at` while 64 bytes and `tail` more are left, four blocks
// of 16 at a time, each position counted in a byte for up to 255 rounds, then summed; `at`
// is left after the last round.
std::size_t count_line_feeds(const char* data, std::size_t size, std::size_t tail, std::size_t& at) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    constexpr std::size_t kRound = 64;
    constexpr std::size_t kRoundsInARun = 255;
    std::size_t line_feeds = 0;
    while (at + kRound + tail <= size) {
        __m128i first = _mm_setzero_si128();
        __m128i second = _mm_setzero_si128();
        __m128i third = _mm_setzero_si128();
        __m128i fourth = _mm_setzero_si128();
        for (std::size_t round = 0; round < kRoundsInARun && at + kRound + tail <= size; ++round, at += kRound) {
            const auto* const blocks = reinterpret_cast<const __m128i*>(data + at);
            first = _mm_sub_epi8(first, _mm_cmpeq_epi8(_mm_loadu_si128(blocks), line_feed));
            second = _mm_sub_epi8(second, _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 1), line_feed));
            third = _mm_sub_epi8(third, _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 2), line_feed));
            fourth = _mm_sub_epi8(fourth, _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 3), line_feed));
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128i sums = _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)),
                                           _mm_add_epi64(_mm_sad_epu8(third, zero), _mm_sad_epu8(fourth, zero)));
        line_feeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                      static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return line_feeds;
}

// The same as count_piece_plainly(), 16 bytes at a time whatever the optimisation level: a
// mark is looked for by its '1' and CR, which a listing of absentees never holds, each
// such place then checked for the tab before and the line feed after, the line feeds of
// each position counted in a byte meanwhile; once one is found, the line feeds alone are
// counted, 64 bytes a round. The bytes after the last whole block go plainly.
PieceCount count_piece(std::string_view bytes, bool look_for_marks) {
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i one = _mm_set1_epi8('1');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    constexpr std::size_t kBlock = 16;
    constexpr std::size_t kBlocksInARun = 255;
    std::size_t line_feeds = 0;
    bool present = false;
    std::size_t at = 0;
    while (look_for_marks && at + kBlock + 3 <= size) {
        __m128i counts = _mm_setzero_si128();
        for (std::size_t block = 0; block < kBlocksInARun && look_for_marks && at + kBlock + 3 <= size;
             ++block, at += kBlock) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(here, line_feed));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
            auto ones = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, one), _mm_cmpeq_epi8(next, carriage_return))));
            for (; ones != 0; ones &= ones - 1) {
                const std::size_t mark = at + static_cast<std::size_t>(std::countr_zero(ones));
                if (mark > 0 && data[mark - 1] == '\t' && data[mark + 2] == '\n') {
                    present = true;
                    look_for_marks = false;
                    break;
                }
            }
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        line_feeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                      static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    // Past the blocks looked at for a mark, or all of them when none is looked for, the
    // line feeds alone; the plain count below takes what is left, as before.
    const bool looked_to_the_end = look_for_marks;
    if (!looked_to_the_end) {
        line_feeds += count_line_feeds(data, size, 3, at);
    }
    // A mark whose '1' is the first byte after the blocks begins in the last of them.
    const bool present_after = looked_to_the_end && count_piece_plainly(bytes.substr(at == 0 ? 0 : at - 1)).present;
    return {line_feeds + count_piece_plainly(bytes.substr(at)).line_feeds, present || present_after};
}
#else
PieceCount count_piece(std::string_view bytes, bool look_for_marks) {
    const PieceCount counted = count_piece_plainly(bytes);
    return {counted.line_feeds, look_for_marks && counted.present};
}
#endif

}  // namespace

ListingWorth judge_listing(std::string_view bytes) {
    ListingWorth worth;
    worth.empty = bytes.empty();
    std::string_view rest = bytes;
    if (!skip(rest, kListingHeader)) {
        return worth;
    }
    bool present = false;
    while (read_any_entry_line(rest, worth.lines, present)) {
        ++worth.lines;
        worth.present += present ? 1 : 0;
    }
    worth.complete = rest.empty() && worth.lines > 0;
    if (!worth.complete && worth.present == 0 && count_piece(bytes, true).present) {
        worth.present = 1;  // a mark past where the lines stop being a listing's counts too
    }
    return worth;
}

void scan_listing_piece(ListingScan& scan, std::string_view piece) {
    if (scan.head.size() < kListingHeader.size()) {
        scan.head.append(piece.substr(0, kListingHeader.size() - scan.head.size()));
    }
    // The last three bytes before the piece find a mark that spans two pieces.
    std::string joint(scan.end, sizeof scan.end);
    joint.append(piece.substr(0, 3));
    const PieceCount counted = count_piece(piece, !scan.present);
    scan.present = scan.present || counted.present || count_piece(joint, true).present;
    joint = std::string(scan.end, sizeof scan.end) + std::string(piece.substr(piece.size() < 3 ? 0 : piece.size() - 3));
    std::memcpy(scan.end, joint.data() + joint.size() - sizeof scan.end, sizeof scan.end);
    if (counted.line_feeds == 0) {
        scan.partial.append(piece);
        return;
    }
    scan.line_feeds += counted.line_feeds;
    const std::size_t last = piece.rfind('\n');
    if (counted.line_feeds == 1) {
        scan.last_line = scan.partial;
        scan.last_line.append(piece.substr(0, last + 1));
    } else {
        const std::size_t before = piece.rfind('\n', last - 1);
        scan.last_line.assign(piece.substr(before + 1, last - before));
    }
    scan.partial.assign(piece.substr(last + 1));
}

ListingWorth worth_of_scan(const ListingScan& scan) {
    ListingWorth worth;
    worth.empty = scan.head.empty();
    worth.present = scan.present ? 1 : 0;
    std::string_view last = scan.last_line;
    bool present = false;
    worth.complete = scan.head == kListingHeader && scan.partial.empty() && scan.line_feeds >= 2 &&
                     read_any_entry_line(last, scan.line_feeds - 2, present) && last.empty();
    return worth;
}

// The longest line a listing can hold: an entry's number, its table line's ID and name
// (no longer than kLongestLine), three tabs, the mark and CR LF.
constexpr std::size_t kLongestListingLine = kLongestLine + 32;

void tally_listing_piece(ListingTally& tally, std::string_view piece) {
    tally.worth.empty = tally.worth.empty && piece.empty();
    while (!tally.broken && !piece.empty()) {
        const std::size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end == std::string_view::npos ? end : end + 1);
        piece.remove_prefix(part.size());
        if (tally.line.size() + part.size() > kLongestListingLine) {
            tally.broken = true;
            break;
        }
        tally.line.append(part);
        if (end == std::string_view::npos) {
            return;
        }
        std::string_view rest = tally.line;
        bool present = false;
        if (!tally.header_read) {
            tally.header_read = rest == kListingHeader;
            tally.broken = !tally.header_read;
        } else if (read_any_entry_line(rest, tally.worth.lines, present) && rest.empty()) {
            ++tally.worth.lines;
            tally.worth.present += present ? 1 : 0;
        } else {
            tally.broken = true;
        }
        tally.line.clear();
    }
    if (tally.broken) {
        tally.line = std::string();  // nothing more is held
    }
}

ListingWorth worth_of_tally(const ListingTally& tally) {
    ListingWorth worth = tally.worth;
    worth.complete = tally.header_read && !tally.broken && tally.line.empty() && worth.lines > 0;
    return worth;
}

bool worth_keeping_over(const ListingWorth& newer, const ListingWorth& older) {
    return !newer.empty && rank_of(newer) >= rank_of(older);
}

bool take_marks_from_listing(Roster& roster, std::string_view listing) {
    std::vector<std::uint8_t> marks(entry_count(roster));
    std::string_view rest = listing;
    if (!skip(rest, kListingHeader)) {
        return false;
    }
    for (std::size_t entry = 0; entry < marks.size(); ++entry) {
        if (!read_entry_line(rest, roster, entry, marks[entry])) {
            return false;
        }
    }
    if (!rest.empty()) {
        return false;
    }
    roster.marks = std::move(marks);
    return true;
}

}  // namespace tolvank
