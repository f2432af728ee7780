// The journal's lines written and read back, and what they add up to.
#include "core/journal_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/texts.hpp"
#include "core/visible.hpp"

namespace tolvank {

namespace {

// Without identity and check, the fields are numbers 0 to 13; the identity is field 14 and the
// check field 15.
constexpr std::size_t kUncheckedColumns = 14;
constexpr std::size_t kColumns = 16;  // the identity and the check after them
constexpr std::size_t kCheckDigits = 8;

struct EventName {
    JournalEvent event;
    std::string_view name;
};
// These names are what stands in the journal's fourth column, for writing and reading alike: a
// changed name would make lines already written with the old one unreadable.
constexpr EventName kEventNames[] = {
    {JournalEvent::started, "new"},      {JournalEvent::resumed, "resume"}, {JournalEvent::joined, "join"},
    {JournalEvent::restored, "restore"}, {JournalEvent::was, "was"},        {JournalEvent::marked, "mark"},
    {JournalEvent::ended, "end"},        {JournalEvent::added, "add"},      {JournalEvent::merged, "merged"},
    {JournalEvent::kept, "kept"},
};

std::string_view name_of(JournalEvent event) {
    for (const EventName& e : kEventNames) {
        if (e.event == event) {
            return e.name;
        }
    }
    // No name in the table is empty, so event_named() refuses a line written with this one.
    return "";
}

bool starts_a_desk(JournalEvent event) {
    return event == JournalEvent::started || event == JournalEvent::resumed || event == JournalEvent::joined ||
           event == JournalEvent::restored;
}

bool has_an_entry(JournalEvent event) {
    return event == JournalEvent::was || event == JournalEvent::marked || is_merged_mark(event);
}

// The lines that name a table: the starts, and an addition, which grows it.
bool names_a_table(JournalEvent event) {
    return starts_a_desk(event) || event == JournalEvent::added;
}

// Tabs part the fields and line feeds the lines, so neither may stand in a text as itself. The
// backslash is doubled so that a text of a backslash and a "t" does not read back as a tab.
void add_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

std::optional<std::string> unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);  // most texts: nothing to undo
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash that ends the text escapes nothing, so the text is refused, as is one before
        // a letter add_escaped() never writes.
        if (++i == text.size()) {
            return std::nullopt;
        }
        constexpr std::string_view kFrom = "tnr\\";
        // The two run in parallel: "n", at place 1 of kFrom, gives the line feed at place 1 of
        // kTo.
        constexpr std::string_view kTo = "\t\n\r\\";
        const std::size_t at = kFrom.find(text[i]);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        out += kTo[at];
    }
    return out;
}

void add_field(std::string& out, std::string_view text) {
    add_escaped(out, text);
    out += '\t';
}

// A number not shown still gets its tab, so that the columns after it keep their places;
// read_number() takes the empty field as 0.
void add_number(std::string& out, std::size_t number, bool shown) {
    if (shown) {
        out += std::to_string(number);
    }
    out += '\t';
}

// A decimal or hexadecimal number that fills the whole field; an empty field is 0.
bool read_number(std::string_view field, auto& number, int base = 10) {
    number = 0;
    if (field.empty()) {
        return true;
    }
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number, base);
    // Both tests are needed: "12x" is read without an error but stops at the "x", and a number too
    // large for its type stops at the end but with an error.
    return error == std::errc{} && end == field.data() + field.size();
}

bool read_mark(std::string_view field, std::uint8_t& mark) {
    // The type refuses 256 and above, the comparison 2 to 255; an empty field passes as 0, absent.
    return read_number(field, mark) && mark <= 1;
}

std::optional<JournalEvent> event_named(std::string_view name) {
    for (const EventName& e : kEventNames) {
        if (e.name == name) {
            return e.event;
        }
    }
    return std::nullopt;
}

// The line's tab-separated fields, `columns` of them; nothing when it has another count.
std::optional<std::array<std::string_view, kColumns>> fields_of(std::string_view text, std::size_t columns) {
    std::array<std::string_view, kColumns> fields;
    for (std::size_t i = 0; i < columns; ++i) {
        const std::size_t tab = text.find('\t');
        // The last column, and no other, must be without a tab after it: too few fields run out of
        // tabs early, too many leave one in the last.
        if ((tab == std::string_view::npos) != (i == columns - 1)) {
            return std::nullopt;
        }
        fields[i] = text.substr(0, tab);
        text.remove_prefix(tab == std::string_view::npos ? text.size() : tab + 1);
    }
    // With 14 columns, fields 14 and 15 stay empty, which is how parse_journal_line() tells a line
    // without a check.
    return fields;
}

// The last `N` hexadecimal digits of `value`, in lower case, as the journal writes them.
template <std::size_t N>
std::array<char, N> hex_digits(std::uint64_t value) {
    std::array<char, N> digits{};
    // Filled from the last digit back, four bits at a time, with zeros in front: 0x2f in eight
    // digits is "0000002f".
    for (std::size_t i = N; i-- > 0; value >>= 4) {
        digits[i] = "0123456789abcdef"[value & 0xF];
    }
    return digits;
}

// The check of a line: the low 32 bits of the hash of its bytes before the check's column.
std::array<char, kCheckDigits> check_of(std::string_view checked) {
    return hex_digits<kCheckDigits>(fingerprint_of(checked));
}

// The fields of a line of the program's, with its check right; or, where `unchecked`
// allows it, of a line written before lines had one.
std::optional<std::array<std::string_view, kColumns>> checked_fields(std::string_view text, bool unchecked) {
    const std::size_t last_tab = text.rfind('\t');
    // The checked bytes include the tab before the check, as they do in format_journal_line(),
    // where the identity's tab is already written when the check is made.
    if (last_tab != std::string_view::npos && text.size() - last_tab - 1 == kCheckDigits &&
        std::string_view(check_of(text.substr(0, last_tab + 1)).data(), kCheckDigits) == text.substr(last_tab + 1)) {
        return fields_of(text, kColumns);
    }
    if (!unchecked) {
        return std::nullopt;
    }
    // A line of 16 fields whose check is wrong is refused here too, as it has more than 14.
    return fields_of(text, kUncheckedColumns);
}

bool fill_texts(JournalLine& line, const std::array<std::string_view, kColumns>& f) {
    std::optional<std::string> time = unescaped(f[0]);
    std::optional<std::string> desk = unescaped(f[1]);
    std::optional<std::string> id = unescaped(f[5]);
    std::optional<std::string> table = unescaped(f[8]);
    std::optional<std::string> identity = unescaped(f[14]);
    // All five are undone before any is moved into `line`, so a refused line leaves it as it was.
    if (!time || !desk || !id || !table || !identity) {
        return false;
    }
    line.identity = std::move(*identity);
    line.time = std::move(*time);
    line.desk = std::move(*desk);
    line.id = std::move(*id);
    line.table = std::move(*table);
    return true;
}

// The constants, rounds and finish are those of XXH64. Checks and table fingerprints in written
// journals depend on them, so another value here would make those lines fail their check.
constexpr std::uint64_t kPrime1 = kXxhPrime1;
constexpr std::uint64_t kPrime2 = kXxhPrime2;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// `size` (4 or 8) bytes as a little-endian number, whatever the machine's byte order.
std::uint64_t little_endian(const unsigned char* at, int size) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t value = 0;
        // A copy, because `at` need not be aligned for a 64-bit number. Four bytes fill the low
        // half, and the rest stays 0 from the line above.
        std::memcpy(&value, at, static_cast<std::size_t>(size));
        return value;
    }
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

std::uint64_t xxh_round(std::uint64_t lane, std::uint64_t input) {
    return std::rotl(lane + input * kPrime2, 31) * kPrime1;
}

// A stripe is 32 bytes, eight for each of the four lanes.
void add_stripe(Fingerprint& f, const unsigned char* stripe) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        f.lanes[lane] = xxh_round(f.lanes[lane], little_endian(stripe + std::size_t{8} * lane, 8));
    }
}

// Adds `desk` to the desks of `call` once: by a search while they are few, by a hash once
// they are many, so that a roll call of any number of desks costs a step per line.
void count_desk(RecordedRollCall& call, const std::string& desk) {
    constexpr std::size_t kFewDesks = 8;
    // Once the map exists it holds every desk of the list, so the list is no longer searched. The
    // place given is the one the desk is about to take in the list.
    if (call.desk_places != nullptr) {
        if (call.desk_places->emplace(desk, call.desks.size()).second) {
            call.desks.push_back(desk);
        }
        return;
    }
    if (std::find(call.desks.begin(), call.desks.end(), desk) != call.desks.end()) {
        return;
    }
    call.desks.push_back(desk);
    // The ninth desk makes the map, which is filled with all nine at once.
    if (call.desks.size() > kFewDesks) {
        call.desk_places = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t place = 0; place < call.desks.size(); ++place) {
            call.desk_places->emplace(call.desks[place], place);
        }
    }
}

bool is_among(const std::vector<std::size_t>& numbers, std::size_t number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// A start line of a roll call not seen before: a new one, a restore, or a resume of a
// listing that the journal has no record of, whose marks its "was" lines give.
void begin_roll_call(JournalRecord& record, const JournalLine& line) {
    // A roll call's number is its place in the journal counted from 1, at calls[number - 1]. The
    // number written in its lines is kept apart, in `written`, and may differ.
    const std::size_t number = record.calls.size() + 1;
    record.by_identity.emplace(fingerprint_of(line.identity), number);
    record.highest_written = std::max(record.highest_written, line.roll_call);
    const JournalInterest& interest = record.interest;
    // Decided at the start line, before later lines are known: a roll call of interest by its
    // table, by its number or because all are wanted.
    const bool kept = interest.every_call_marks || interest.calls_on_table == line.fingerprint ||
                      interest.marks_on_table == line.fingerprint || is_among(interest.marks_of, number) ||
                      is_among(interest.times_of, number);
    if (!kept) {
        // A null holds the place of a roll call not asked about, so that the numbers of those
        // after it stay right. Its identity is in by_identity all the same, so its later lines are
        // recognised.
        record.calls.emplace_back();
        return;
    }
    RecordedRollCall& call = *record.calls.emplace_back(std::make_unique<RecordedRollCall>());
    call.number = number;
    call.written = line.roll_call;
    call.identity = line.identity;
    call.started = line.time;
    call.table = line.table;
    call.entries = line.entries;
    call.fingerprint = line.fingerprint;
    call.from = line.from;
    // Narrower than `kept`: a roll call wanted for calls_on_table or times_of alone is recorded
    // without its marks.
    call.marks_kept = interest.every_call_marks || interest.marks_on_table == line.fingerprint ||
                      is_among(interest.marks_of, call.number);
    // A restore takes over who last marked each entry and when, as its own lines tell that just
    // for marks made later. With another count of entries the places would not correspond, so
    // nothing is taken.
    const RecordedRollCall* restored = roll_call_numbered(record, line.from);
    if (line.event == JournalEvent::restored && restored != nullptr && restored->entries == line.entries) {
        call.last_marks = restored->last_marks;
    }
}

// The mark of `entry` in `call` set to `after`, its count of present kept.
void set_mark(RecordedRollCall& call, std::size_t entry, std::uint8_t after) {
    // Empty marks stand for everyone absent, so a roll call takes no room for marks until its
    // first present one.
    if (call.marks.empty()) {
        if (after == 0) {
            return;
        }
        call.marks.assign(call.entries, false);
    }
    // The count moves just when the mark does: a second line marking the same entry present leaves
    // it alone. The caller has checked that `entry` is within the roll call.
    if (call.marks[entry] != (after == 1)) {
        call.marks[entry] = after == 1;
        call.present = after == 1 ? call.present + 1 : call.present - 1;
    }
}

// An addition to roll call `number`: it is on the grown table from now on, the walk-in absent.
// One that does not follow the roll call's last entry is left out, as a mark past its end is.
void add_walk_in(JournalRecord& record, std::size_t number, const JournalLine& line) {
    // Entries count from 0, so a walk-in added to a table of 30 is entry 30 and makes 31 entries.
    const bool follows = line.entries == line.entry + 1 && line.entries <= kMaxEntries;
    // The latest start is kept for roll calls not asked about too, so it grows here, before `call`
    // is looked at.
    if (follows && record.latest_start.identity == line.identity && record.latest_start.entries == line.entry) {
        record.latest_start.entries = line.entries;
    }
    RecordedRollCall* call = record.calls[number - 1].get();
    if (call == nullptr) {
        const JournalInterest& interest = record.interest;
        if (follows && (interest.calls_on_table == line.fingerprint || interest.marks_on_table == line.fingerprint) &&
            !is_among(record.grown_onto_table, number)) {
            // This roll call was not kept at its start, when its table was another one, and its
            // earlier lines have gone by. Its number is noted once, so that the journal can be
            // read again with it asked for.
            record.grown_onto_table.push_back(number);
        }
        return;
    }
    // The line must also fit what is recorded: the same addition met twice has entry 30 when the
    // roll call already has 31, and is left out.
    if (!follows || line.entry != call->entries) {
        return;
    }
    call->entries = line.entries;
    // From here on, a start or resume of this roll call is compared with the grown table's
    // fingerprint.
    call->fingerprint = line.fingerprint;
    call->changed = line.time;
    // Each of the two lists is either empty or as long as the entries; add_journal_line() indexes
    // them by entry on the strength of that.
    if (!call->marks.empty()) {
        call->marks.push_back(false);
    }
    if (!call->marked.empty()) {
        call->marked.push_back(false);
    }
}

// A whole line of the journal read: a header says whether lines without a check are read.
void read_whole_line(JournalRecord& record, std::string_view text) {
    if (text.ends_with('\r')) {
        text.remove_suffix(1);  // a journal that went through a tool that ends lines in CR LF
    }
    // The header is compared without its last byte, as the text arrives here without its line
    // feed. A header further down changes how the lines after it are read.
    if (text == kJournalHeader.substr(0, kJournalHeader.size() - 1)) {
        record.unchecked = false;
    } else if (text == kUncheckedJournalHeader.substr(0, kUncheckedJournalHeader.size() - 1)) {
        record.unchecked = true;
    } else if (const std::optional<JournalLine> parsed = parse_journal_line(text, record.unchecked)) {
        // A line that does not parse is passed over, and the reading goes on with the next.
        add_journal_line(record, *parsed);
    }
}

}  // namespace

std::string format_journal_line(const JournalLine& line) {
    assert(line.roll_call >= 1 && line.before <= 1 && line.after <= 1 && !line.identity.empty());
    // What the event is decides which columns are filled; the others are left empty but keep their
    // tabs, so each line has the same 16 columns.
    const bool start = starts_a_desk(line.event);
    const bool entry = has_an_entry(line.event);
    const bool added = line.event == JournalEvent::added;
    const bool table = names_a_table(line.event);
    std::string out;
    add_field(out, line.time);
    add_field(out, line.desk);
    add_number(out, line.roll_call, true);
    add_field(out, name_of(line.event));
    const bool merged = is_merged_mark(line.event);
    add_number(out, line.entry, entry || added);
    add_field(out, entry || added ? std::string_view(line.id) : "");
    add_number(out, line.before, line.event == JournalEvent::marked || merged);
    add_number(out, line.after, entry);
    add_field(out, table || merged ? std::string_view(line.table) : "");
    add_number(out, line.entries, table);
    add_field(out, table ? fingerprint_text(line.fingerprint) : "");
    add_number(out, line.present, start || line.event == JournalEvent::ended);
    add_number(out, line.absent, start || line.event == JournalEvent::ended);
    add_number(out, line.from, line.event == JournalEvent::restored || merged);
    add_field(out, line.identity);
    // Made last, over all that stands before it, the tab after the identity included. The check
    // gets no tab of its own, as fields_of() wants none after the last column.
    const std::array<char, kCheckDigits> check = check_of(out);
    out.append(check.data(), check.size());
    out += '\n';
    return out;
}

std::optional<JournalLine> parse_journal_line(std::string_view text, bool unchecked) {
    const std::optional<std::array<std::string_view, kColumns>> f = checked_fields(text, unchecked);
    if (!f) {
        return std::nullopt;
    }
    JournalLine line;
    const std::optional<JournalEvent> event = event_named((*f)[3]);
    if (!event || !fill_texts(line, *f)) {
        return std::nullopt;
    }
    line.event = *event;
    // An empty field reads as 0, which suits the columns an event leaves out, but a roll call
    // numbered 0 or not at all is refused.
    if (!read_number((*f)[2], line.roll_call) || line.roll_call == 0 || !read_number((*f)[4], line.entry) ||
        !read_mark((*f)[6], line.before) || !read_mark((*f)[7], line.after) || !read_number((*f)[9], line.entries) ||
        !read_number((*f)[10], line.fingerprint, 16) || !read_number((*f)[11], line.present) ||
        !read_number((*f)[12], line.absent) || !read_number((*f)[13], line.from)) {
        return std::nullopt;
    }
    // A line with a check must name its identity; one without cannot, having no column for it.
    const bool has_check = !(*f)[kColumns - 1].empty();
    if (line.identity.empty()) {
        if (has_check) {
            return std::nullopt;
        }
        // All such lines numbered 12 get "#12" and so fall into one roll call. An identity from
        // roll_call_identity() is hexadecimal digits alone and cannot equal it.
        line.identity = "#" + std::to_string(line.roll_call);  // a line from before identities
    }
    return line;
}

std::string start_note_text(const StartNote& note) {
    return std::to_string(note.end) + " " + std::to_string(note.number) + " " + note.identity;
}

std::optional<StartNote> parse_start_note(std::string_view text) {
    const std::size_t first = text.find(' ');
    // In "4096 3 ab" the spaces are at 4 and 6, so the number is the one byte from 5. Without a
    // first space there is no search for a second.
    const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    StartNote note;
    // The test for 0 also refuses an empty number, as read_number() gives 0 for it.
    if (second == std::string_view::npos || !read_number(text.substr(0, first), note.end) ||
        !read_number(text.substr(first + 1, second - first - 1), note.number) || note.end == 0 || note.number == 0) {
        return std::nullopt;
    }
    note.identity = text.substr(second + 1);
    // The identity is the last word, so a further space, a tab or a line end means that the note
    // is not one start_note_text() made from an identity of one word.
    if (note.identity.empty() || note.identity.find_first_of(" \t\r\n") != std::string::npos) {
        return std::nullopt;
    }
    return note;
}

std::string roll_call_identity(std::uint64_t random) {
    return fingerprint_text(random);
}

// Bytes may come in pieces of any size with the same result. Between calls fewer than 32 are held:
// after pieces of 40 and 30 bytes, 8 are held, then 24 more complete a stripe and 6 are left.
void add_to_fingerprint(Fingerprint& f, std::string_view bytes) {
    f.length += bytes.size();
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = at + bytes.size();
    if (f.buffered > 0) {
        const std::size_t taken = std::min<std::size_t>(32 - f.buffered, bytes.size());
        std::memcpy(f.buffer + f.buffered, at, taken);
        f.buffered += taken;
        at += taken;
        // The piece was used up without completing a stripe, so the lanes stay as they are.
        if (f.buffered < 32) {
            return;
        }
        add_stripe(f, f.buffer);
        f.buffered = 0;
    }
    // The four lanes in registers while the stripes go by, written out one by one: -O2
    // neither unrolls a loop over them nor keeps them out of memory, as the bytes may alias
    // `f`, and that doubled the cost of a table's fingerprint.
    std::uint64_t lane0 = f.lanes[0];
    std::uint64_t lane1 = f.lanes[1];
    std::uint64_t lane2 = f.lanes[2];
    std::uint64_t lane3 = f.lanes[3];
    for (; end - at >= 32; at += 32) {
        lane0 = xxh_round(lane0, little_endian(at, 8));
        lane1 = xxh_round(lane1, little_endian(at + 8, 8));
        lane2 = xxh_round(lane2, little_endian(at + 16, 8));
        lane3 = xxh_round(lane3, little_endian(at + 24, 8));
    }
    f.lanes[0] = lane0;
    f.lanes[1] = lane1;
    f.lanes[2] = lane2;
    f.lanes[3] = lane3;
    // Between 0 and 31 bytes are left, which the next call completes or fingerprint_of() takes as
    // the tail.
    f.buffered = static_cast<std::size_t>(end - at);
    std::memcpy(f.buffer, at, f.buffered);
}

// Changes nothing in `f`, so more bytes can be added after a fingerprint is taken.
std::uint64_t fingerprint_of(const Fingerprint& f) {
    std::uint64_t hash = kPrime5;
    // Below 32 bytes no stripe has gone into the lanes, so they say nothing of the text and the
    // hash starts from the constant alone.
    if (f.length >= 32) {
        hash =
            std::rotl(f.lanes[0], 1) + std::rotl(f.lanes[1], 7) + std::rotl(f.lanes[2], 12) + std::rotl(f.lanes[3], 18);
        for (const std::uint64_t lane : f.lanes) {
            hash = (hash ^ xxh_round(0, lane)) * kPrime1 + kPrime4;
        }
    }
    hash += f.length;
    const unsigned char* at = f.buffer;
    const unsigned char* const end = f.buffer + f.buffered;
    // The tail goes by eights, then at most one four, then single bytes: 15 bytes are taken as 8,
    // 4 and three times 1.
    for (; end - at >= 8; at += 8) {
        hash = std::rotl(hash ^ xxh_round(0, little_endian(at, 8)), 27) * kPrime1 + kPrime4;
    }
    if (end - at >= 4) {
        hash = std::rotl(hash ^ (little_endian(at, 4) * kPrime1), 23) * kPrime2 + kPrime3;
        at += 4;
    }
    for (; at < end; ++at) {
        hash = std::rotl(hash ^ (*at * kPrime5), 11) * kPrime1;
    }
    // The last steps spread the high bits downwards; the check of a line needs that, as it is the
    // low 32 bits alone.
    hash = (hash ^ (hash >> 33)) * kPrime2;
    hash = (hash ^ (hash >> 29)) * kPrime3;
    return hash ^ (hash >> 32);
}

std::string fingerprint_text(std::uint64_t fingerprint) {
    const std::array<char, 16> digits = hex_digits<16>(fingerprint);
    return {digits.data(), digits.size()};
}

std::uint64_t fingerprint_of(std::string_view bytes) {
    Fingerprint fingerprint;
    add_to_fingerprint(fingerprint, bytes);
    return fingerprint_of(fingerprint);
}

std::vector<std::uint8_t> marks_of(const RecordedRollCall& call) {
    // The size comes from the entries, not from call.marks, which is empty while everyone is
    // absent.
    std::vector<std::uint8_t> marks(call.entries, 0);
    for (std::size_t entry = 0; entry < call.marks.size(); ++entry) {
        marks[entry] = call.marks[entry] ? 1 : 0;
    }
    return marks;
}

bool begins_a_roll_call(const JournalLine& line) {
    // The upper bound also limits the room that set_mark() takes for the marks on the word of one
    // line. A join may begin a roll call too, when its start is not in the journal.
    return starts_a_desk(line.event) && line.entries != 0 && line.entries <= kMaxEntries;
}

void add_journal_line(JournalRecord& record, const JournalLine& line) {
    const auto known = record.by_identity.find(fingerprint_of(line.identity));
    // Additions go first because the tests below would drop them: their entry is one past the
    // last.
    if (known != record.by_identity.end() && line.event == JournalEvent::added) {
        add_walk_in(record, known->second, line);
        return;
    }
    if (known == record.by_identity.end()) {
        if (begins_a_roll_call(line)) {
            begin_roll_call(record, line);
            // begin_roll_call() has put the identity in by_identity, so this second pass finds it
            // and records the line as one of the roll call's own; it cannot come back here.
            add_journal_line(record, line);
        }
        return;
    }
    const bool starts_alone = line.event == JournalEvent::started || line.event == JournalEvent::resumed ||
                              line.event == JournalEvent::restored;
    if (starts_alone) {
        // Noted before the test for null, so that the latest start is known whatever was asked
        // about.
        record.latest_start = {line.roll_call, line.identity, line.entries};
    }
    if (record.calls[known->second - 1] == nullptr) {
        return;  // not asked about
    }
    RecordedRollCall& call = *record.calls[known->second - 1];
    assert(call.marks.empty() || call.marks.size() == call.entries);
    // A desk joins with its own copy of the table, which may differ in bytes (CR LF, say)
    // but not in its entries; a start alone goes on only with the roll call's own table.
    if ((has_an_entry(line.event) && line.entry >= call.entries) ||
        (starts_a_desk(line.event) && line.entries != call.entries) ||
        (starts_alone && line.fingerprint != call.fingerprint)) {
        return;
    }
    if (!is_merged_mark(line.event)) {
        call.changed = line.time;  // a merged mark's time is another desk's, maybe long before
    }
    // Below the tests, so that a desk whose lines were all left out is not listed.
    count_desk(call, line.desk);
    const bool sets_mark = sets_a_mark(line.event);
    if (sets_mark && call.marks_kept) {
        set_mark(call, line.entry, line.after);
        // `marked` tells the entries that a mark or a kept one changed, which lags_behind() relies
        // on. A line with the same mark before and after changes nothing, and a merged one is not
        // counted.
        if ((line.event == JournalEvent::marked || line.event == JournalEvent::kept) && line.before != line.after) {
            if (call.marked.empty()) {
                call.marked.assign(call.entries, false);
            }
            call.marked[line.entry] = true;
        }
    }
    if (line.event == JournalEvent::marked || line.event == JournalEvent::merged) {
        // Counted even when the marks themselves are not kept, as history_line() prints the
        // number; a kept mark is not counted.
        ++call.marks_made;
    }
    if (line.event == JournalEvent::marked || line.event == JournalEvent::kept) {
        if (is_among(record.interest.times_of, call.number)) {
            call.last_marks[line.entry] = {line.time, line.desk};
        }
    }
}

// Also to be called after the last piece, for a last line without a line feed. With nothing held
// it reads an empty line, which does not parse and changes nothing.
void finish_journal_bytes(JournalRecord& record) {
    if (!record.skipping) {
        read_whole_line(record, record.line);
    }
    record.line.clear();
    record.skipping = false;
}

void add_journal_bytes(JournalRecord& record, std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        // A line may be spread over several pieces; its parts gather in record.line. Once it is
        // too long, `skipping` drops all of it up to its line feed, not just the part that went
        // over.
        if (!record.skipping && record.line.size() + part.size() <= kLongestJournalLine) {
            record.line.append(part);
        } else {
            record.skipping = true;  // too long to be the program's: not held
            record.line.clear();
        }
        if (end == std::string_view::npos) {
            return;
        }
        finish_journal_bytes(record);
        piece.remove_prefix(end + 1);
    }
}

std::size_t next_roll_call(const JournalRecord& record) {
    // Above both the numbers written and the count of roll calls: with 5 roll calls and 7 the
    // highest written, the next is 8; with 9 roll calls it is 10.
    return std::max(record.highest_written, record.calls.size()) + 1;
}

std::size_t number_named(const JournalRecord& record, std::string_view identity) {
    const auto found = record.by_identity.find(fingerprint_of(identity));
    // 0 means none, as numbers start at 1. Roll calls not asked about have a number here, though
    // roll_call_named() gives null for them.
    return found != record.by_identity.end() ? found->second : 0;
}

// True when `marks` differ from the record, and just at entries the journal has a change for. If
// entry 3 is present in the record and absent in `marks`, that is a lag when marked[3] is set;
// otherwise the difference has another source and the answer is false. Equal marks give false too.
bool lags_behind(const RecordedRollCall& call, const std::vector<std::uint8_t>& marks) {
    assert(marks.size() == call.entries);
    bool differs = false;
    for (std::size_t entry = 0; entry < marks.size(); ++entry) {
        const bool present = !call.marks.empty() && call.marks[entry];
        if ((marks[entry] == 1) != present) {
            if (call.marked.empty() || !call.marked[entry]) {
                return false;
            }
            differs = true;
        }
    }
    return differs;
}

const RecordedRollCall* roll_call_named(const JournalRecord& record, std::string_view identity) {
    const auto found = record.by_identity.find(fingerprint_of(identity));
    if (found == record.by_identity.end()) {
        return nullptr;
    }
    const RecordedRollCall* call = roll_call_numbered(record, found->second);
    // by_identity is keyed by a hash, so the identity itself is compared, in case two share one.
    return call != nullptr && call->identity == identity ? call : nullptr;
}

const RecordedRollCall* roll_call_numbered(const JournalRecord& record, std::size_t number) {
    return number >= 1 && number <= record.calls.size() ? record.calls[number - 1].get() : nullptr;
}

const RecordedRollCall* roll_call_of(const JournalRecord& record, std::uint64_t fingerprint,
                                     const std::vector<std::uint8_t>& marks) {
    const auto same_marks = [&](const RecordedRollCall& call) {
        // The record must have been read with the marks of this table asked for; without them
        // every roll call would look all absent.
        assert(call.marks_kept);
        if (marks.size() != call.entries) {
            return false;
        }
        for (std::size_t entry = 0; entry < marks.size(); ++entry) {
            const bool present = !call.marks.empty() && call.marks[entry];
            if ((marks[entry] == 1) != present) {
                return false;
            }
        }
        return true;
    };
    // From the newest back, so that of several alike the latest is given. The fingerprint is
    // compared before the marks, as roll calls on other tables may have none kept.
    for (auto call = record.calls.rbegin(); call != record.calls.rend(); ++call) {
        if (*call != nullptr && (*call)->fingerprint == fingerprint && same_marks(**call)) {
            return call->get();
        }
    }
    return nullptr;
}

// Needs no marks, so a record read for calls_on_table alone will do.
const RecordedRollCall* latest_roll_call_on(const JournalRecord& record, std::uint64_t fingerprint) {
    for (auto call = record.calls.rbegin(); call != record.calls.rend(); ++call) {
        if (*call != nullptr && (*call)->fingerprint == fingerprint) {
            return call->get();
        }
    }
    return nullptr;
}

// The caller fills in the time, desk, number, identity and event of `start`; the columns about the
// table are set here from the roster, whatever they held.
std::string start_lines(JournalLine start, const Roster& roster, std::string_view table_name,
                        std::uint64_t fingerprint) {
    start.table = table_name;
    start.entries = entry_count(roster);
    start.fingerprint = fingerprint;
    start.present = static_cast<std::size_t>(count_present(roster));
    start.absent = entry_count(roster) - start.present;
    std::string lines = format_journal_line(start);
    JournalLine was;
    was.time = start.time;
    was.desk = start.desk;
    was.roll_call = start.roll_call;
    was.identity = start.identity;
    was.event = JournalEvent::was;
    was.after = 1;
    // The start line stands for everyone absent, so one line for each present entry completes the
    // marks: with 2 present of 30 that makes 3 lines. With none present the roster is not gone
    // through.
    for (std::size_t entry = 0; start.present > 0 && entry < entry_count(roster); ++entry) {
        if (roster.marks[entry] == 1) {
            was.entry = entry;
            was.id = id_of(roster, entry);
            lines += format_journal_line(was);
        }
    }
    return lines;
}

std::string history_line(const RecordedRollCall& call) {
    std::string desks;
    for (const std::string& desk : call.desks) {
        // Texts from the journal can hold tabs and line feeds once unescaped, so they go through
        // visible() before they are shown.
        desks += (desks.empty() ? "" : ", ") + visible(desk);
    }
    const std::size_t present = call.present;
    std::string restored;
    if (call.from != 0) {
        restored = text::kRestoredFrom + std::to_string(call.from);
    }
    // Named strings, because the pointers given to snprintf must stay valid through both calls of
    // `print`.
    const std::string table = visible(call.table);
    const std::string started = visible(call.started);
    const std::string changed = visible(call.changed);
    const auto print = [&](char* into, std::size_t size) {
        // The arguments follow the order and types of text::kHistoryLine; a change to either needs
        // the other changed too.
        return std::snprintf(into, size, text::kHistoryLine, call.number, started.c_str(), changed.c_str(),
                             table.c_str(), call.entries, call.entries == 1 ? text::kEntry : text::kEntries,
                             call.marks_made, call.marks_made == 1 ? text::kMark : text::kMarks, present,
                             call.entries - present, desks.c_str(), restored.c_str());
    };
    // The first call writes nothing and tells the length. The second is given one byte more, for
    // the closing null, which falls on the string's own terminator.
    std::string line(static_cast<std::size_t>(print(nullptr, 0)), '\0');
    print(line.data(), line.size() + 1);
    return line;
}

}  // namespace tolvank
