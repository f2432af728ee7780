#include "table_check.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "rules.hpp"
#include "search.hpp"
#include "suffix_array.hpp"
#include "texts.hpp"

namespace tolvank {

namespace {

// The entry of lowest index other than `entry` among `holders`; kNoEntry when none.
std::uint16_t other_than(Holders holders, std::size_t entry) {
    return holders.first != entry ? holders.first : holders.second;
}

// How many bytes from `at` bytes into ID `entry` lie together in another ID too (at most
// kSharedCap, more than any search text).
std::size_t shared_at(const IdSuffixes& suffixes, std::size_t entry, std::size_t at) {
    return suffixes.shared_from[suffixes.id_starts[entry] + at];
}

// An entry with the same ID as another, letter case aside, is best told which one: the
// first such other entry becomes its witness. Such twins cannot be marked, so they are all
// among `unmarkable`.
void name_twins(const IdSuffixes& suffixes, std::vector<Unmarkable>& unmarkable) {
    const auto folded_id = [&](std::size_t e) {
        const auto* const text = reinterpret_cast<const char*>(suffixes.text.data());
        return std::string_view(text + suffixes.id_starts[e], suffixes.id_starts[e + 1] - suffixes.id_starts[e] - 1);
    };
    std::unordered_map<std::string_view, Holders> first_two;
    first_two.reserve(unmarkable.size());
    for (const Unmarkable& entry : unmarkable) {
        if (entry.witness.has_value()) {
            hold(first_two[folded_id(entry.entry)], static_cast<std::uint16_t>(entry.entry));
        }
    }
    for (Unmarkable& entry : unmarkable) {
        if (!entry.witness.has_value()) {
            continue;
        }
        if (const std::uint16_t twin = other_than(first_two[folded_id(entry.entry)], entry.entry); twin != kNoEntry) {
            entry.witness = twin;
            entry.always = true;
        }
    }
}

// Every text that finds an entry lies in its ID from a byte other than kQuitKey, and a
// text that finds it alone still does when made longer, up to kLongestSearch bytes or the
// ID's end: so it can be marked exactly when, from some such byte, the bytes shared with
// another ID stop before either limit.
bool can_be_marked(const IdSuffixes& suffixes, std::size_t entry, std::string_view id, std::size_t first) {
    for (std::size_t p = first; p < id.size(); ++p) {
        if (id[p] != kQuitKey && shared_at(suffixes, entry, p) < std::min(kLongestSearch, id.size() - p)) {
            return true;
        }
    }
    return false;
}

// Typed from its first key, the ID opens the question at its shortest prefix that lies in
// no other ID; the keys after that answer the question, not the search.
std::optional<EarlyQuestion> early_question(const IdSuffixes& suffixes, std::size_t entry, std::string_view id) {
    const std::size_t last_answer = id.find_last_of(kMarkKeys);
    if (id.front() == kQuitKey || last_answer == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t typed = shared_at(suffixes, entry, 0) + 1;
    if (typed > std::min(last_answer, kLongestSearch)) {
        return std::nullopt;
    }
    return EarlyQuestion{entry, typed, id.find_first_of(kMarkKeys, typed)};
}

// The texts asked about an entry that cannot be marked: the first text the operator could
// try on it, and its ID from there to the end.
std::array<AskedText, 2> texts_about(const IdSuffixes& suffixes, std::size_t entry, std::string_view id,
                                     std::size_t first) {
    const auto at = static_cast<std::uint32_t>(suffixes.id_starts[entry] + first);
    const auto tried = static_cast<std::uint32_t>(std::min(kLongestSearch, id.size() - first));
    return {AskedText{at, tried}, AskedText{at, static_cast<std::uint32_t>(id.size() - first)}};
}

// Why each entry that cannot be marked cannot: the first other entry that the first text
// the operator could try also finds, as the search lists them, and whether that one holds
// the whole ID from there.
void name_witnesses(const IdSuffixes& suffixes, const std::vector<std::string_view>& ids,
                    std::vector<Unmarkable>& unmarkable) {
    // An ID of kQuitKey bytes only is found by no text at all, and has no witness.
    const auto has_a_text = [&](const Unmarkable& entry) {
        return ids[entry.entry].find_first_not_of(kQuitKey) != std::string_view::npos;
    };
    std::vector<AskedText> asked;
    for (const Unmarkable& entry : unmarkable) {
        if (has_a_text(entry)) {
            const std::string_view id = ids[entry.entry];
            for (const AskedText& text : texts_about(suffixes, entry.entry, id, id.find_first_not_of(kQuitKey))) {
                asked.push_back(text);
            }
        }
    }
    const std::vector<Holders> holders = holders_of(suffixes, asked);
    std::size_t next = 0;
    for (Unmarkable& entry : unmarkable) {
        if (has_a_text(entry)) {
            const std::uint16_t witness = other_than(holders[next], entry.entry);
            const std::uint16_t holds_rest = other_than(holders[next + 1], entry.entry);
            assert(witness != kNoEntry);
            entry.witness = witness;
            entry.always = holds_rest == witness;
            next += 2;
        }
    }
}

}  // namespace

Reachability reachability(const std::vector<std::string_view>& ids) {
    const IdSuffixes suffixes = id_suffixes(ids);
    Reachability found;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const std::size_t first = id.find_first_not_of(kQuitKey);
        if (first == std::string_view::npos || !can_be_marked(suffixes, e, id, first)) {
            found.unmarkable.push_back({e, std::nullopt, false});  // the witness is named below
        } else if (const std::optional<EarlyQuestion> early = early_question(suffixes, e, id)) {
            found.early.push_back(*early);
        }
    }
    name_witnesses(suffixes, ids, found.unmarkable);
    name_twins(suffixes, found.unmarkable);
    return found;
}

namespace {

// How much of the start of a table is looked at for the signs of UTF-16.
constexpr std::size_t kSniffed = 512;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One line of the table as the loader splits it.
struct LineFields {
    std::string_view id;
    std::string_view name;
    std::string_view dropped;  // from a third field to the end of the last
    bool zero_byte = false;
};

std::string_view next_word(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

LineFields split_line(std::string_view line) {
    LineFields fields;
    const std::size_t zero = line.find('\0');
    fields.zero_byte = zero != std::string_view::npos;
    const std::string_view text = line.substr(0, zero);
    std::size_t at = 0;
    fields.id = next_word(text, at);
    fields.name = next_word(text, at);
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    std::size_t end = text.size();
    while (end > at && is_space(text[end - 1])) {
        --end;
    }
    fields.dropped = text.substr(at, end - at);
    return fields;
}

// The text of `format` with `args`; the format is always one of the check's texts.
template <typename... Args>
std::string printed(const char* format, Args... args) {
    // Most findings fit here, and are then formatted once.
    char most[512];
    const int size = std::snprintf(most, sizeof most, format, args...);
    if (size <= 0) {
        return {};
    }
    if (static_cast<std::size_t>(size) < sizeof most) {
        return {most, static_cast<std::size_t>(size)};
    }
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

int length_of(std::string_view field) {
    return static_cast<int>(std::min<std::size_t>(field.size(), INT32_MAX));
}

// The file as DOS text mode reads it: up to the first Ctrl-Z, without carriage returns.
// A CR that only comes before a line feed or the end is trailing whitespace to the
// fields, no different from a dropped one: when every CR is such, the bytes serve as
// they are, and `copy` is left empty.
std::string_view dos_text(std::string_view bytes, std::string& copy) {
    const std::string_view read = bytes.substr(0, bytes.find(kCtrlZ));
    bool in_place = true;
    for (std::size_t cr = read.find('\r'); cr != std::string_view::npos && in_place; cr = read.find('\r', cr)) {
        cr = read.find_first_not_of('\r', cr);
        in_place = cr == std::string_view::npos || read[cr] == '\n';
    }
    if (in_place) {
        return read;
    }
    copy.assign(read);
    copy.erase(std::remove(copy.begin(), copy.end(), '\r'), copy.end());
    return copy;
}

bool utf16_zeros(std::string_view bytes) {
    const std::string_view start = bytes.substr(0, kSniffed);
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < start.size(); ++i) {
        zeros[i % 2] += start[i] == '\0' ? 1 : 0;
    }
    const std::size_t most = std::max(zeros[0], zeros[1]);
    const std::size_t least = std::min(zeros[0], zeros[1]);
    return most >= 2 && most * 4 >= start.size() / 2 && least * 8 <= most;
}

// The signs that the table was saved in another format than plain text lines. Returns
// true when it is UTF-16 text.
bool find_other_formats(std::string_view bytes, const std::vector<std::string_view>& first_fields,
                        std::vector<Finding>& findings) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) {
        findings.push_back({1, text::kUtf8Mark});
    }
    const bool utf16_mark = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    const bool utf16 = utf16_mark || utf16_zeros(bytes);
    if (utf16_mark) {
        findings.push_back({1, text::kUtf16Mark});
    } else if (utf16) {
        findings.push_back({0, text::kUtf16Zeros});
    }
    const auto every_id_holds = [&](char c) {
        return !first_fields.empty() && std::all_of(first_fields.begin(), first_fields.end(), [c](std::string_view id) {
            return id.find(c) != std::string_view::npos;
        });
    };
    if (every_id_holds(',')) {
        findings.push_back({0, text::kCommas});
    } else if (every_id_holds(';')) {
        findings.push_back({0, text::kSemicolons});
    }
    const std::string_view read = bytes.substr(0, bytes.find(kCtrlZ));
    // A CR of UTF-16 text is followed by a zero byte.
    for (std::size_t cr = read.find('\r'); cr != std::string_view::npos; cr = read.find('\r', cr + 1)) {
        if (cr + 1 < read.size() && read[cr + 1] != '\n' && read[cr + 1] != '\r' && read[cr + 1] != '\0') {
            findings.push_back({0, text::kCrAlone});
            break;
        }
    }
    return utf16;
}

// An entry as the check reads the table: its line and its ID.
struct LineEntry {
    std::size_t line = 0;
    std::string_view id;
};

// What the lines themselves say: each reason the table is abnormal and each part of a
// line the loader leaves out. Returns the entries, in entry order.
// `whole`: the text is the whole table, not what came before a read error.
std::vector<LineEntry> check_lines(std::string_view text, bool whole, TableCheck& check,
                                   std::vector<std::string_view>& first_fields) {
    std::vector<LineEntry> entries;
    std::vector<std::size_t> blank_lines;  // since the last entry
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        const LineFields fields = split_line(text.substr(start, feed - start));
        start = feed + 1;
        ++number;
        if (fields.zero_byte) {
            check.findings.push_back({number, text::kZeroByte});
        }
        if (fields.id.empty()) {
            blank_lines.push_back(number);
            continue;
        }
        first_fields.push_back(fields.id);
        if (fields.name.empty()) {
            check.findings.push_back({number, printed(text::kOneField, length_of(fields.id), fields.id.data())});
            check.abnormal = true;
            continue;
        }
        for (const std::size_t blank : blank_lines) {
            check.findings.push_back({blank, printed(text::kBlankLine, number)});
            check.abnormal = true;
        }
        blank_lines.clear();
        entries.push_back({number, fields.id});
        if (entries.size() == kMaxEntries + 1) {
            check.findings.push_back({number, printed(text::kTooManyEntries, kMaxEntries + 1, kMaxEntries)});
            check.abnormal = true;
        }
        if (!fields.dropped.empty()) {
            check.findings.push_back(
                {number, printed(text::kExtraFields, length_of(fields.dropped), fields.dropped.data())});
        }
    }
    if (entries.empty() && whole) {
        check.findings.push_back({0, text::kNoEntries});
        check.abnormal = true;
    }
    return entries;
}

// Why entry `entry` of `ids`, which cannot be marked, cannot be.
std::string unmarkable_text(const Unmarkable& entry, const std::vector<std::string_view>& ids,
                            const std::vector<LineEntry>& lines) {
    const std::string_view id = ids[entry.entry];
    if (!entry.witness.has_value()) {
        return printed(text::kNeverFound, length_of(id), id.data(), kQuitKey);
    }
    const std::string_view other = ids[*entry.witness];
    const std::size_t line = lines[*entry.witness].line;
    return entry.always ? printed(text::kAlwaysWith, length_of(id), id.data(), length_of(other), other.data(), line)
                        : printed(text::kNeverAlone, length_of(id), id.data(), kLongestSearch, length_of(other),
                                  other.data(), line);
}

// The findings about the entries of a loaded table that cannot be marked, or that open
// the question before their ID is typed in full. The entries are the loader's, and `lines`
// the check's reading of the same table: each names the same IDs in the same order, or
// the findings would name wrong lines.
void check_entries(const Roster& roster, const std::vector<LineEntry>& lines, TableCheck& check) {
    assert(lines.size() == entry_count(roster));
    std::vector<std::string_view> ids;
    for (std::size_t e = 0; e < entry_count(roster); ++e) {
        ids.push_back(id_of(roster, e));
        assert(lines[e].id == ids[e]);
    }
    const Reachability found = reachability(ids);
    for (const Unmarkable& entry : found.unmarkable) {
        check.findings.push_back({lines[entry.entry].line, unmarkable_text(entry, ids, lines)});
    }
    for (const EarlyQuestion& early : found.early) {
        const std::string_view id = ids[early.entry];
        check.findings.push_back({lines[early.entry].line, printed(text::kEarlyQuestion, length_of(id), id.data(),
                                                                   static_cast<int>(early.opens_at), id.data(),
                                                                   early.answer + 1, 1, id.data() + early.answer)});
    }
    check.unmarkable = found.unmarkable.size();
}

}  // namespace

TableCheck check_table_bytes(std::string_view bytes, bool read_error, const Roster* loaded) {
    TableCheck check;
    std::string copy;
    const std::string_view text = dos_text(bytes, copy);
    // The loader leaves out a UTF-8 byte order mark at the very start of the table.
    const std::size_t mark = bytes.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    std::vector<std::string_view> first_fields;
    const std::vector<LineEntry> entries = check_lines(text.substr(mark), !read_error, check, first_fields);
    check.entries = entries.size();
    // The signs of another format come first on their line: they explain the rest.
    std::vector<Finding> formats;
    if (find_other_formats(bytes, first_fields, formats)) {
        // In UTF-16 text every other byte is zero: the one finding says it all.
        std::erase_if(check.findings, [](const Finding& finding) { return finding.text == text::kZeroByte; });
    }
    check.findings.insert(check.findings.begin(), formats.begin(), formats.end());
    if (read_error) {
        check.findings.push_back({0, text::kReadError});
    }
    if (loaded != nullptr && !read_error) {
        check_entries(*loaded, entries, check);
    } else {
        if (!check.abnormal && !read_error) {
            check.findings.push_back({0, text::kDoesNotLoad});
        }
        check.abnormal = true;
        check.unmarkable = check.entries;
    }
    std::stable_sort(check.findings.begin(), check.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return check;
}

}  // namespace tolvank
