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

constexpr std::size_t kColumns = 14;

struct EventName {
    JournalEvent event;
    std::string_view name;
};
constexpr EventName kEventNames[] = {
    {JournalEvent::started, "new"},      {JournalEvent::resumed, "resume"}, {JournalEvent::joined, "join"},
    {JournalEvent::restored, "restore"}, {JournalEvent::was, "was"},        {JournalEvent::marked, "mark"},
    {JournalEvent::ended, "end"},
};

std::string_view name_of(JournalEvent event) {
    for (const EventName& e : kEventNames) {
        if (e.event == event) {
            return e.name;
        }
    }
    return "";
}

bool starts_a_desk(JournalEvent event) {
    return event == JournalEvent::started || event == JournalEvent::resumed || event == JournalEvent::joined ||
           event == JournalEvent::restored;
}

bool has_an_entry(JournalEvent event) {
    return event == JournalEvent::was || event == JournalEvent::marked;
}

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
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        constexpr std::string_view kFrom = "tnr\\";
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
    return error == std::errc{} && end == field.data() + field.size();
}

bool read_mark(std::string_view field, std::uint8_t& mark) {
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

// The line's tab-separated fields; nothing when it does not have the journal's columns.
std::optional<std::array<std::string_view, kColumns>> fields_of(std::string_view text) {
    std::array<std::string_view, kColumns> fields;
    for (std::size_t i = 0; i < kColumns; ++i) {
        const std::size_t tab = text.find('\t');
        if ((tab == std::string_view::npos) != (i == kColumns - 1)) {
            return std::nullopt;
        }
        fields[i] = text.substr(0, tab);
        text.remove_prefix(tab == std::string_view::npos ? text.size() : tab + 1);
    }
    return fields;
}

bool fill_texts(JournalLine& line, const std::array<std::string_view, kColumns>& f) {
    std::optional<std::string> time = unescaped(f[0]);
    std::optional<std::string> desk = unescaped(f[1]);
    std::optional<std::string> id = unescaped(f[5]);
    std::optional<std::string> table = unescaped(f[8]);
    if (!time || !desk || !id || !table) {
        return false;
    }
    line.time = std::move(*time);
    line.desk = std::move(*desk);
    line.id = std::move(*id);
    line.table = std::move(*table);
    return true;
}

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// `size` (4 or 8) bytes as a little-endian number, whatever the machine's byte order.
std::uint64_t little_endian(const unsigned char* at, int size) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t value = 0;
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

void add_stripe(Fingerprint& f, const unsigned char* stripe) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        f.lanes[lane] = xxh_round(f.lanes[lane], little_endian(stripe + std::size_t{8} * lane, 8));
    }
}

void count_desk(RecordedRollCall& call, const std::string& desk) {
    if (std::find(call.desks.begin(), call.desks.end(), desk) == call.desks.end()) {
        call.desks.push_back(desk);
    }
}

// A start line of a roll call not seen before: a new one, a restore, or a resume of a
// listing that the journal has no record of, whose marks its "was" lines give.
void begin_roll_call(JournalRecord& record, const JournalLine& line) {
    RecordedRollCall& call = record.calls[line.roll_call];
    call.number = line.roll_call;
    call.started = line.time;
    call.table = line.table;
    call.entries = line.entries;
    call.fingerprint = line.fingerprint;
    call.from = line.from;
    if (record.detail != JournalDetail::numbers) {
        call.marks.assign(line.entries, 0);
    }
    const auto restored = record.calls.find(line.from);
    if (line.event == JournalEvent::restored && restored != record.calls.end() &&
        restored->second.entries == line.entries) {
        call.last_marks = restored->second.last_marks;
    }
}

}  // namespace

std::string format_journal_line(const JournalLine& line) {
    assert(line.roll_call >= 1 && line.before <= 1 && line.after <= 1);
    const bool start = starts_a_desk(line.event);
    const bool entry = has_an_entry(line.event);
    std::string out;
    add_field(out, line.time);
    add_field(out, line.desk);
    add_number(out, line.roll_call, true);
    add_field(out, name_of(line.event));
    add_number(out, line.entry, entry);
    add_field(out, entry ? std::string_view(line.id) : "");
    add_number(out, line.before, line.event == JournalEvent::marked);
    add_number(out, line.after, entry);
    add_field(out, start ? std::string_view(line.table) : "");
    add_number(out, line.entries, start);
    add_field(out, start ? fingerprint_text(line.fingerprint) : "");
    add_number(out, line.present, start || line.event == JournalEvent::ended);
    add_number(out, line.absent, start || line.event == JournalEvent::ended);
    if (line.event == JournalEvent::restored) {
        out += std::to_string(line.from);
    }
    out += '\n';
    return out;
}

std::optional<JournalLine> parse_journal_line(std::string_view text) {
    const std::optional<std::array<std::string_view, kColumns>> f = fields_of(text);
    if (!f) {
        return std::nullopt;
    }
    JournalLine line;
    const std::optional<JournalEvent> event = event_named((*f)[3]);
    if (!event || !fill_texts(line, *f)) {
        return std::nullopt;
    }
    line.event = *event;
    if (!read_number((*f)[2], line.roll_call) || line.roll_call == 0 || !read_number((*f)[4], line.entry) ||
        !read_mark((*f)[6], line.before) || !read_mark((*f)[7], line.after) || !read_number((*f)[9], line.entries) ||
        !read_number((*f)[10], line.fingerprint, 16) || !read_number((*f)[11], line.present) ||
        !read_number((*f)[12], line.absent) || !read_number((*f)[13], line.from)) {
        return std::nullopt;
    }
    return line;
}

void add_to_fingerprint(Fingerprint& f, std::string_view bytes) {
    f.length += bytes.size();
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = at + bytes.size();
    if (f.buffered > 0) {
        const std::size_t taken = std::min<std::size_t>(32 - f.buffered, bytes.size());
        std::memcpy(f.buffer + f.buffered, at, taken);
        f.buffered += taken;
        at += taken;
        if (f.buffered < 32) {
            return;
        }
        add_stripe(f, f.buffer);
        f.buffered = 0;
    }
    for (; end - at >= 32; at += 32) {
        add_stripe(f, at);
    }
    f.buffered = static_cast<std::size_t>(end - at);
    std::memcpy(f.buffer, at, f.buffered);
}

std::uint64_t fingerprint_of(const Fingerprint& f) {
    std::uint64_t hash = kPrime5;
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
    hash = (hash ^ (hash >> 33)) * kPrime2;
    hash = (hash ^ (hash >> 29)) * kPrime3;
    return hash ^ (hash >> 32);
}

std::string fingerprint_text(std::uint64_t fingerprint) {
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(fingerprint));
    return text.data();
}

void add_journal_line(JournalRecord& record, const JournalLine& line) {
    auto found = record.calls.find(line.roll_call);
    if (found == record.calls.end()) {
        if (!starts_a_desk(line.event) || line.entries == 0 || line.entries > kMaxEntries) {
            return;
        }
        begin_roll_call(record, line);
        found = record.calls.find(line.roll_call);
    }
    RecordedRollCall& call = found->second;
    assert(call.marks.size() == (record.detail == JournalDetail::numbers ? 0 : call.entries));
    if ((has_an_entry(line.event) && line.entry >= call.entries) ||
        (starts_a_desk(line.event) && line.fingerprint != call.fingerprint)) {
        return;
    }
    call.changed = line.time;
    count_desk(call, line.desk);
    if (has_an_entry(line.event) && record.detail != JournalDetail::numbers) {
        call.marks[line.entry] = line.after;
    }
    if (line.event == JournalEvent::marked) {
        ++call.marks_made;
        if (record.detail == JournalDetail::times &&
            (record.times_for.empty() ||
             std::find(record.times_for.begin(), record.times_for.end(), line.roll_call) != record.times_for.end())) {
            call.last_marks[line.entry] = {line.time, line.desk};
        }
    }
}

std::size_t next_roll_call(const JournalRecord& record) {
    return record.calls.empty() ? 1 : record.calls.rbegin()->first + 1;
}

const RecordedRollCall* roll_call_of(const JournalRecord& record, std::uint64_t fingerprint,
                                     const std::vector<std::uint8_t>& marks) {
    for (auto call = record.calls.rbegin(); call != record.calls.rend(); ++call) {
        if (call->second.fingerprint == fingerprint && call->second.marks == marks) {
            return &call->second;
        }
    }
    return nullptr;
}

const RecordedRollCall* latest_roll_call_on(const JournalRecord& record, std::uint64_t fingerprint) {
    for (auto call = record.calls.rbegin(); call != record.calls.rend(); ++call) {
        if (call->second.fingerprint == fingerprint) {
            return &call->second;
        }
    }
    return nullptr;
}

std::string start_lines(JournalLine start, const Roster& roster, std::string_view table_name,
                        std::uint64_t fingerprint) {
    start.table = table_name;
    start.entries = entry_count(roster);
    start.fingerprint = fingerprint;
    start.present = static_cast<std::size_t>(std::count(roster.marks.begin(), roster.marks.end(), 1));
    start.absent = entry_count(roster) - start.present;
    std::string lines = format_journal_line(start);
    JournalLine was;
    was.time = start.time;
    was.desk = start.desk;
    was.roll_call = start.roll_call;
    was.event = JournalEvent::was;
    was.after = 1;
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
        desks += (desks.empty() ? "" : ", ") + visible(desk);
    }
    const auto present = static_cast<std::size_t>(std::count(call.marks.begin(), call.marks.end(), 1));
    std::string restored;
    if (call.from != 0) {
        restored = text::kRestoredFrom + std::to_string(call.from);
    }
    const std::string table = visible(call.table);
    const std::string started = visible(call.started);
    const std::string changed = visible(call.changed);
    const auto print = [&](char* into, std::size_t size) {
        return std::snprintf(into, size, text::kHistoryLine, call.number, started.c_str(), changed.c_str(),
                             table.c_str(), call.entries, call.marks_made, present, call.entries - present,
                             desks.c_str(), restored.c_str());
    };
    std::string line(static_cast<std::size_t>(print(nullptr, 0)), '\0');
    print(line.data(), line.size() + 1);
    return line;
}

}  // namespace tolvank
