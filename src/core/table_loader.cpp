// The table loader, which reads a table from its source straight into the roster's text and
// splits it into entries in place, and the totals.
#include "core/roster.hpp"

#include "core/byte_rules.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
#include <emmintrin.h>
#endif

namespace tolvank {

namespace {

// What each byte is to the splitting of a line into fields, looked up rather than
// compared, since every byte of the table passes through here. A line feed and a zero
// byte both end a line's text, so a scan needs no other bound: every line in the buffer
// ends in a line feed, the last one in a line feed put after the file's bytes.
enum ByteKind : unsigned char { field_byte, space_byte, end_byte };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (std::size_t byte = 0; byte < kinds.size(); ++byte) {
        const auto c = static_cast<char>(byte);
        kinds[byte] = c == '\n' || c == '\0' ? end_byte : is_table_space(c) ? space_byte : field_byte;
    }
    return kinds;
}();
// The 16-byte scan of a field looks one by one only at the bytes up to a space.
static_assert([] {
    for (std::size_t byte = static_cast<unsigned char>(' ') + 1; byte < kByteKinds.size(); ++byte) {
        if (kByteKinds[byte] != field_byte) {
            return false;
        }
    }
    return true;
}());

ByteKind kind_of(char c) {
    return kByteKinds[static_cast<unsigned char>(c)];
}

// Bytes allocated past `capacity`: the line feed put after the last line, the byte its
// entry may take past it, and the slack of the roster's text.
constexpr std::size_t kExtraBytes = 2 + kTextSlack;
// Pipes and devices are read in pieces: the first of this size, each later one into at
// least a quarter of the text, which doubles when it has less room, so that a table of
// one line takes no more than a page and a long one is copied as it grows only a few times.
constexpr std::size_t kFirstPiece = 4096;
// A regular file is read whole, up to this size: a file larger than any table is more
// likely a wrong one, which pieces reject at its first bad line without holding it all.
constexpr std::size_t kMostReadWhole = std::size_t{256} << 20;
// The offsets of the text are 32 bits.
constexpr std::size_t kMostText = std::numeric_limits<std::uint32_t>::max() - kExtraBytes;

enum class Step { go_on, abnormal, no_memory };

// The table as it is read: the bytes of `roster.text` from `line` to `end` are lines not
// yet taken; the entries taken lie before `laid`, which never passes `line`, so an entry
// can always be moved down into place.
struct Loader {
    Roster& roster;
    const TableSource& table;
    bool regular = false;      // read whole, else piece by piece
    std::size_t capacity = 0;  // bytes of the text that reads may fill
    std::size_t end = 0;
    std::size_t line = 0;
    std::size_t lines_end = 0;  // just past the last line feed known, while lines are taken
    std::size_t laid = 0;       // where the next entry goes
    std::size_t looked_at = 0;  // the unfinished line holds no zero byte before this
    bool at_end = false;        // the file's end, a Ctrl-Z or a read error came
    bool read_failed = false;
    bool skipping = false;         // the unfinished line's text ended at a zero byte
    bool mark_looked_for = false;  // the byte order mark at the start
    bool blank_seen = false;
};

char* bytes_of(Loader& loader) {
    return loader.roster.text.get();
}

// Allocates the text anew at `capacity`, keeping what it holds.
Step resize_text(Loader& loader, std::size_t capacity) {
    if (capacity > kMostText) {
        return Step::no_memory;
    }
    void* const grown = std::realloc(loader.roster.text.get(), capacity + kExtraBytes);
    if (grown == nullptr) {
        return Step::no_memory;
    }
    static_cast<void>(loader.roster.text.release());
    loader.roster.text.reset(static_cast<char*>(grown));
    loader.capacity = capacity;
    return Step::go_on;
}

// Room for a regular file whole, and a little more, so that the read that finds the end
// needs no second allocation; a piece for anything else.
Step start_reading(Loader& loader) {
    std::size_t capacity = kFirstPiece;
    if (loader.table.whole_size.has_value() && *loader.table.whole_size <= kMostReadWhole) {
        loader.regular = true;
        capacity = *loader.table.whole_size + 4096;
        constexpr std::size_t kShortestLine = 4;  // "a b" and its line feed
        const std::size_t entries = std::min(capacity / kShortestLine, kMaxEntries) + 1;
        loader.roster.id_starts.reserve(entries);
        loader.roster.name_starts.reserve(entries);
    }
    return resize_text(loader, capacity);
}

// Up to `size` bytes of the table into `into`; 0 at the end or on an error.
std::size_t read_bytes(Loader& loader, char* into, std::size_t size) {
    const std::ptrdiff_t got = loader.table.read_bytes(loader.table.reader, into, size);
    loader.read_failed = got == kReadFailed;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Adds `size` bytes just read at the end: a Ctrl-Z ends the file, and while the
// unfinished line's text has ended at a zero byte, nothing before its line feed is kept.
void keep_read(Loader& loader, std::size_t size) {
    char* const bytes = bytes_of(loader);
    char* const piece = bytes + loader.end;
    if (const void* ctrl_z = std::memchr(piece, kCtrlZ, size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - piece);
        loader.at_end = true;
    }
    if (loader.skipping) {
        const void* line_feed = std::memchr(piece, '\n', size);
        if (line_feed == nullptr) {
            return;
        }
        const auto dropped = static_cast<std::size_t>(static_cast<const char*>(line_feed) - piece);
        size -= dropped;
        std::memmove(piece, piece + dropped, size);
        loader.skipping = false;
    }
    loader.end += size;
}

// Reads what there is room for: a regular file to its end, anything else one piece.
void read_more(Loader& loader) {
    while (!loader.at_end && loader.end < loader.capacity) {
        const std::size_t got = read_bytes(loader, bytes_of(loader) + loader.end, loader.capacity - loader.end);
        if (got == 0) {
            loader.at_end = true;
            break;
        }
        keep_read(loader, got);
        if (!loader.regular) {
            break;
        }
    }
}

// The line feed that ends the line `from` lies in; there is always one before lines_end.
std::size_t line_feed_after(Loader& loader, std::size_t from) {
    const char* const bytes = bytes_of(loader);
    return static_cast<std::size_t>(static_cast<const char*>(std::memchr(bytes + from, '\n', loader.lines_end - from)) -
                                    bytes);
}

// The end of the field that starts at `at`: its first byte that is no field byte.
std::size_t field_end(const char* bytes, std::size_t at) {
#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
    // Sixteen bytes at a time: every byte that ends a field is at most a space, and such
    // bytes, rare in a field, are looked up one by one. The loads may pass the line feed
    // that ends the line, but never the bytes allocated after the last line.
    const __m128i space = _mm_set1_epi8(' ');
    for (;; at += 16) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(piece, space), piece)));
        for (; low != 0; low &= low - 1) {
            const auto end = at + static_cast<std::size_t>(__builtin_ctz(low));
            if (kind_of(bytes[end]) != field_byte) {
                return end;
            }
        }
    }
#else
    while (kind_of(bytes[at]) == field_byte) {
        ++at;
    }
    return at;
#endif
}

// Where a line's first two fields lie, as offsets into the text.
struct Fields {
    std::size_t id = 0;
    std::size_t id_end = 0;
    std::size_t name = 0;
    std::size_t name_end = 0;
};

enum class Shape { blank, one_field, entry, carriage_return_inside };

// A carriage return is dropped wherever it stands, so one at `at` between two field bytes
// joins them into one field; elsewhere it is as good as whitespace.
bool carriage_return_joins(const char* bytes, std::size_t at) {
    if (bytes[at] != '\r') {
        return false;
    }
    while (bytes[at] == '\r') {
        ++at;
    }
    return kind_of(bytes[at]) == field_byte;
}

std::size_t after_spaces(const char* bytes, std::size_t at) {
    while (kind_of(bytes[at]) == space_byte) {
        ++at;
    }
    return at;
}

// The first two fields of the line at `at`; where its scan stopped is in `stop`.
Shape scan_fields(const char* bytes, std::size_t at, Fields& fields, std::size_t& stop) {
    stop = at = after_spaces(bytes, at);
    if (kind_of(bytes[at]) == end_byte) {
        return Shape::blank;
    }
    fields.id = at;
    at = fields.id_end = field_end(bytes, at);
    if (carriage_return_joins(bytes, at)) {
        return Shape::carriage_return_inside;
    }
    stop = at = after_spaces(bytes, at);
    if (kind_of(bytes[at]) == end_byte) {
        return Shape::one_field;
    }
    fields.name = at;
    at = fields.name_end = stop = field_end(bytes, at);
    return carriage_return_joins(bytes, at) ? Shape::carriage_return_inside : Shape::entry;
}

// Moves every entry taken so far down to a name gap of 1, for a table whose line ends
// turn out mixed: a line feed alone leaves no room for the gap of CR LF lines.
void close_up_gaps(Loader& loader) {
    Roster& roster = loader.roster;
    char* const bytes = bytes_of(loader);
    const std::size_t count = roster.name_starts.size();
    std::size_t to = count == 0 ? loader.laid : roster.id_starts[0];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t id = roster.id_starts[i];
        const std::size_t name = roster.name_starts[i];
        const std::size_t next = i + 1 < count ? roster.id_starts[i + 1] : loader.laid;
        const std::size_t id_size = name - id;  // with its zero byte
        const std::size_t name_size = next - roster.name_gap + 1 - name;
        std::memmove(bytes + to, bytes + id, id_size);
        std::memmove(bytes + to + id_size, bytes + name, name_size);
        roster.id_starts[i] = static_cast<std::uint32_t>(to);
        roster.name_starts[i] = static_cast<std::uint32_t>(to + id_size);
        to += id_size + name_size;
    }
    loader.laid = to;
    roster.name_gap = 1;
}

// Puts the entry of `fields`, whose line ends at `line_feed`, in its place at `laid`:
// where the line already has the entry's shape, the zero bytes alone are written.
void lay_entry(Loader& loader, const Fields& fields, std::size_t line_feed) {
    Roster& roster = loader.roster;
    char* const bytes = bytes_of(loader);
    if (roster.name_starts.empty()) {
        loader.laid = fields.id;
        roster.name_gap = line_feed > 0 && bytes[line_feed - 1] == '\r' ? 2 : 1;
    }
    const std::size_t id_size = fields.id_end - fields.id;
    const std::size_t name_size = fields.name_end - fields.name;
    const std::size_t entry_size = id_size + 1 + name_size + roster.name_gap;
    if (loader.laid == fields.id && fields.name == fields.id_end + 1 && fields.id + entry_size == line_feed + 1) {
        bytes[fields.id_end] = '\0';
        bytes[fields.name_end] = '\0';
    } else {
        // The last line may reach into the bytes after it; any other must leave the next
        // line's bytes alone.
        if (loader.laid + entry_size > line_feed + 1 && line_feed != loader.end) {
            close_up_gaps(loader);
        }
        std::memmove(bytes + loader.laid, bytes + fields.id, id_size);
        bytes[loader.laid + id_size] = '\0';
        std::memmove(bytes + loader.laid + id_size + 1, bytes + fields.name, name_size);
        bytes[loader.laid + id_size + 1 + name_size] = '\0';
    }
    roster.id_starts.push_back(static_cast<std::uint32_t>(loader.laid));
    roster.name_starts.push_back(static_cast<std::uint32_t>(loader.laid + id_size + 1));
    loader.laid += id_size + 1 + name_size + roster.name_gap;
}

// The rare line that may be too long, judged apart so that the usual one costs a test.
bool too_long_really(const char* bytes, std::size_t from, std::size_t to) {
    const char* const begin = bytes + from;
    const void* const zero = std::memchr(begin, '\0', to - from);
    const char* const end = zero != nullptr ? static_cast<const char*>(zero) : bytes + to;
    return static_cast<std::size_t>(end - begin) - static_cast<std::size_t>(std::count(begin, end, '\r')) >
           kLongestLine;
}

// True when the text from `from` to `to` holds more than kLongestLine bytes before its
// first zero byte, not counting carriage returns, which are dropped.
bool too_long(const char* bytes, std::size_t from, std::size_t to) {
    if (to - from <= kLongestLine) [[likely]] {
        return false;  // the usual line, at the cost of one subtraction
    }
    return too_long_really(bytes, from, to);
}

// Takes the line at `line`, and moves `line` to the next one.
Step take_line(Loader& loader) {
    char* const bytes = bytes_of(loader);
    Fields fields;
    std::size_t stop = 0;
    Shape shape = scan_fields(bytes, loader.line, fields, stop);
    std::size_t line_feed = 0;
    bool longest_passed = false;                   // judged before the line's bytes move
    if (shape == Shape::carriage_return_inside) {  // rare: the line is taken again without its CRs
        line_feed = line_feed_after(loader, loader.line);
        longest_passed = too_long(bytes, loader.line, line_feed);
        char* const text_end = std::remove(bytes + loader.line, bytes + line_feed, '\r');
        *text_end = '\n';
        shape = scan_fields(bytes, loader.line, fields, stop);
    } else {
        if (bytes[stop] == '\n') {
            line_feed = stop;
        } else if (bytes[stop] == '\r' && bytes[stop + 1] == '\n') {
            line_feed = stop + 1;
        } else {
            line_feed = line_feed_after(loader, stop);
        }
        longest_passed = too_long(bytes, loader.line, line_feed);
    }
    if (longest_passed) {
        return Step::abnormal;
    }
    loader.line = line_feed + 1;
    if (shape == Shape::blank) {
        loader.blank_seen = true;
        return Step::go_on;
    }
    // Blank lines are allowed only after the last entry.
    if (shape == Shape::one_field || loader.blank_seen || loader.roster.name_starts.size() == kMaxEntries) {
        return Step::abnormal;
    }
    lay_entry(loader, fields, line_feed);
    return Step::go_on;
}

// The byte order mark of UTF-8 at the very start marks the encoding; it is no part of
// the first ID.
void skip_byte_order_mark(Loader& loader) {
    const char* const bytes = bytes_of(loader);
    loader.mark_looked_for = true;
    if (std::string_view(bytes, loader.end).starts_with(kUtf8ByteOrderMark)) {
        loader.line = kUtf8ByteOrderMark.size();
    }
}

// Takes every line whose line feed has been read; at the end of the file, the last line
// too, with a line feed put after it.
Step take_lines(Loader& loader, std::size_t looked_from) {
    if (!loader.mark_looked_for) {
        if (loader.end < kUtf8ByteOrderMark.size() && !loader.at_end) {
            return Step::go_on;
        }
        skip_byte_order_mark(loader);
        looked_from = loader.line;
    }
    char* const bytes = bytes_of(loader);
    looked_from = std::max(looked_from, loader.line);
    if (loader.at_end) {
        bytes[loader.end] = '\n';
        loader.lines_end = loader.end + 1;
    } else if (const void* last = memrchr(bytes + looked_from, '\n', loader.end - looked_from)) {
        loader.lines_end = static_cast<std::size_t>(static_cast<const char*>(last) - bytes) + 1;
    } else {
        loader.lines_end = loader.line;
    }
    while (loader.line < std::min(loader.lines_end, loader.end)) {
        if (const Step step = take_line(loader); step != Step::go_on) {
            return step;
        }
    }
    loader.line = std::min(loader.line, loader.end);
    return Step::go_on;
}

// Before the next piece: the unfinished line keeps no byte after a zero byte (so that a
// table of no line feeds takes no memory), and moves down to where the next entry goes.
Step make_room(Loader& loader) {
    char* const bytes = bytes_of(loader);
    const std::size_t from = std::max(loader.looked_at, loader.line);
    if (const void* zero = std::memchr(bytes + from, '\0', loader.end - from)) {
        loader.end = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) + 1;
        loader.skipping = true;
    }
    loader.looked_at = loader.end;
    // One endless line is given up on here, before it holds much memory.
    if (!loader.skipping && too_long(bytes, loader.line, loader.end)) {
        return Step::abnormal;
    }
    const std::size_t room = std::max(kFirstPiece, loader.capacity / 4);
    if (loader.capacity - loader.end >= room) {
        return Step::go_on;
    }
    if (loader.line > loader.laid) {
        const std::size_t gap = loader.line - loader.laid;
        std::memmove(bytes + loader.laid, bytes + loader.line, loader.end - loader.line);
        loader.end -= gap;
        loader.looked_at -= gap;
        loader.line = loader.laid;
    }
    if (loader.capacity - loader.end >= room) {
        return Step::go_on;
    }
    return resize_text(loader, 2 * loader.capacity);
}

Step read_table(Loader& loader) {
    if (const Step step = start_reading(loader); step != Step::go_on) {
        return step;
    }
    for (;;) {
        const std::size_t looked_from = loader.end;
        read_more(loader);
        if (loader.read_failed) {
            return Step::abnormal;
        }
        if (const Step step = take_lines(loader, looked_from); step != Step::go_on) {
            return step;
        }
        if (loader.at_end) {
            return loader.roster.name_starts.empty() ? Step::abnormal : Step::go_on;
        }
        if (const Step step = make_room(loader); step != Step::go_on) {
            return step;
        }
    }
}

// A roster of no entries, without allocating: the offsets keep the room they had.
void make_empty(Roster& roster) {
    roster.text.reset();
    roster.name_starts.clear();
    roster.marks.clear();
    roster.id_starts.clear();
    roster.id_starts.push_back(0);
    roster.name_gap = 1;
}

bool field_holds_its_rules(std::string_view field) {
    return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return kind_of(c) == field_byte; });
}

}  // namespace

bool holds_its_invariants(const Roster& roster) {
    const std::size_t count = entry_count(roster);
    if (roster.id_starts.size() != count + 1 || roster.name_starts.size() != count ||
        (roster.name_gap != 1 && roster.name_gap != 2)) {
        return false;
    }
    if (count > 0 && roster.text == nullptr) {
        return false;
    }
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::uint32_t id_start = roster.id_starts[entry];
        const std::uint32_t name_start = roster.name_starts[entry];
        const std::uint32_t next = roster.id_starts[entry + 1];
        if (roster.marks[entry] > 1 || name_start <= id_start + 1 || next < name_start + 1 + roster.name_gap ||
            roster.text.get()[name_start - 1] != '\0' || roster.text.get()[next - roster.name_gap] != '\0' ||
            !field_holds_its_rules(id_of(roster, entry)) || !field_holds_its_rules(name_of(roster, entry))) {
            return false;
        }
    }
    return true;
}

Loading load_roster(Roster& roster, const TableSource& table) {
    Step step = Step::no_memory;
    try {
        roster.id_starts.clear();
        Loader loader{roster, table};
        step = read_table(loader);
        if (step == Step::go_on) {
            roster.id_starts.push_back(static_cast<std::uint32_t>(loader.laid));
            roster.marks.assign(roster.name_starts.size(), 0);
        }
    } catch (const std::bad_alloc&) {
        step = Step::no_memory;
    }
    if (step != Step::go_on) {
        make_empty(roster);
        assert(holds_its_invariants(roster));
        return step == Step::no_memory ? Loading::out_of_memory : Loading::abnormal;
    }
    assert(holds_its_invariants(roster));
    return Loading::loaded;
}

namespace {

// The marks are 0 or 1 (the roster's invariant), so that their sum is the count of those
// present: taken 16 at a time where the machine allows, since a start and an end count
// them several times.
std::size_t sum_of_marks(const std::vector<std::uint8_t>& marks) {
    std::size_t at = 0;
    std::size_t sum = 0;
#if defined(__SSE2__) && !defined(TOLVANK_PLAIN_CODE)
    constexpr std::size_t kBlock = 16;
    __m128i sums = _mm_setzero_si128();
    for (; at + kBlock <= marks.size(); at += kBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks.data() + at));
        sums = _mm_add_epi32(sums, _mm_sad_epu8(block, _mm_setzero_si128()));
    }
    sum = static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
          static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
    for (; at < marks.size(); ++at) {
        sum += marks[at];
    }
    return sum;
}

}  // namespace

std::int16_t count_present(const Roster& roster) {
    return static_cast<std::int16_t>(sum_of_marks(roster.marks));
}

std::int16_t count_absent(const Roster& roster) {
    return static_cast<std::int16_t>(roster.marks.size() - sum_of_marks(roster.marks));
}

}  // namespace tolvank
