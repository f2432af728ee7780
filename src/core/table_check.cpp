// The findings of --check from a table's bytes: how the loader reads each line, what it
// keeps and leaves out, and which entries no typed text can ever find alone.
#include "core/table_check.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>

#include "core/byte_rules.hpp"
#include "core/header_words.hpp"
#include "core/id_windows.hpp"
#include "core/rules.hpp"
#include "core/search.hpp"
#include "core/spreadsheet_cells.hpp"
#include "core/suffix_array.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"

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

// The first two entries of each folded ID among those put in, by open addressing in one
// array: thousands of twins at times, and a node each would cost more than the rest of
// naming them. Invariant: `slots` has a power of two of them, at least twice as many as
// the IDs put in, so that a probe always meets an empty one; an empty slot's first is
// kNoEntry.
struct TwinTable {
    std::vector<Holders> slots;
};

// The ID of `entry` as the index holds it, folded.
std::string_view folded_id(const IdSuffixes& suffixes, std::size_t entry) {
    const auto* const text = reinterpret_cast<const char*>(suffixes.text.data());
    const std::uint32_t start = suffixes.id_starts[entry];
    return {text + start, suffixes.id_starts[entry + 1] - start - 1};
}

Holders& slot_of(TwinTable& table, const IdSuffixes& suffixes, std::string_view id) {
    const std::size_t mask = table.slots.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(id);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Holders& slot = table.slots[at];
        if (slot.first == kNoEntry) {
            return slot;
        }
        if (folded_id(suffixes, slot.first) == id) {
            return slot;
        }
    }
}

// An entry with the same ID as another, letter case aside, is best told which one: the
// first such other entry becomes its witness. Such twins cannot be marked, so they are all
// among `unmarkable`.
void name_twins(const IdSuffixes& suffixes, std::vector<Unmarkable>& unmarkable) {
    TwinTable table;
    table.slots.resize(std::bit_ceil(2 * unmarkable.size() + 1));
    for (const Unmarkable& entry : unmarkable) {
        if (entry.witness.has_value()) {
            hold(slot_of(table, suffixes, folded_id(suffixes, entry.entry)), static_cast<std::uint16_t>(entry.entry));
        }
    }
    for (Unmarkable& entry : unmarkable) {
        if (!entry.witness.has_value()) {
            continue;
        }
        const Holders& twins = slot_of(table, suffixes, folded_id(suffixes, entry.entry));
        if (const std::uint16_t twin = other_than(twins, entry.entry); twin != kNoEntry) {
            entry.witness = twin;
            entry.always = true;
        }
    }
}

// Whether `text` lies in `in`, in time linear in both (Knuth, Morris and Pratt): IDs that
// repeat a short word for hundreds of bytes make a plain search quadratic.
bool lies_in(std::string_view text, std::string_view in) {
    assert(!text.empty());
    // fallback[i]: the longest proper prefix of text's first i + 1 bytes that ends them.
    std::vector<std::size_t> fallback(text.size(), 0);
    for (std::size_t i = 1, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k]) {
            k = fallback[k - 1];
        }
        k += text[i] == text[k] ? 1 : 0;
        fallback[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < in.size(); ++i) {
        while (k > 0 && in[i] != text[k]) {
            k = fallback[k - 1];
        }
        k += in[i] == text[k] ? 1 : 0;
        if (k == text.size()) {
            return true;
        }
    }
    return false;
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
// the whole ID from there. It spends the index of `suffixes` (see holders_of).
void name_witnesses(IdSuffixes& suffixes, const std::vector<std::string_view>& ids,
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
    if (std::optional<Reachability> found = reachability_by_ends(ids, EndsBy::cheapest)) {
        return *std::move(found);
    }
    return reachability_by_index(ids);
}

std::optional<Reachability> reachability_by_ends(const std::vector<std::string_view>& ids, EndsBy way) {
    // A search text of an ID no longer than a search finds it alone exactly when its end,
    // from its first byte other than kQuitKey, lies in no other ID; and then that end is the
    // first text tried, held whole by the witness. One longer than a search is found alone
    // exactly when one of its windows of a search's length does (every text is in one of
    // them, when its last window is a text). Only an ID holding a mark key asks more.
    std::vector<std::uint32_t> ends_from(ids.size());
    std::size_t bytes = 0;
    bool ends_asked = false;
    bool long_ids = false;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        if (id.size() > kLongestSearch) {
            if (id[id.size() - kLongestSearch] == kQuitKey) {
                return std::nullopt;  // the texts of its last bytes lie in no window
            }
            ends_from[e] = static_cast<std::uint32_t>(id.size());
            long_ids = true;
        } else {
            ends_from[e] =
                id[0] != kQuitKey ? 0 : static_cast<std::uint32_t>(std::min(id.find_first_not_of(kQuitKey), id.size()));
            ends_asked = ends_asked || ends_from[e] < id.size();
        }
        bytes += id.size() + 1;
    }
    // Forced, the order has no budget: the tests hold it against the index on any table.
    const std::size_t budget = way == EndsBy::order ? SIZE_MAX : kNeighboursPerByte * bytes;
    if (way == EndsBy::cheapest) {
        way = windows_to_look_at(ids, ends_from) <= kWindowsPerByte * bytes ? EndsBy::windows : EndsBy::order;
        // Beside IDs longer than a search, the ends' walk in the order costs more than the
        // whole index does (the repeated word: 12 times as much).
        if (long_ids && ends_asked && way == EndsBy::order) {
            return std::nullopt;
        }
    }
    const IdSuffixes folded = folded_ids(ids);
    if (way == EndsBy::windows && !ends_fit_windows(folded)) {
        way = EndsBy::order;
    }
    // Searched for in all the IDs at once, which is far quicker than ID by ID.
    const std::string_view all_ids(reinterpret_cast<const char*>(folded.text.data()), folded.text.size());
    if (std::any_of(kMarkKeys.begin(), kMarkKeys.end(),
                    [&](char key) { return all_ids.find(key) != std::string_view::npos; })) {
        return std::nullopt;
    }
    Reachability found;
    if (ids.size() == 1) {
        return found;  // alone in its table: found by the empty search
    }
    EndHolders ends;  // none read when no end is asked: IDs longer than a search, and dots only
    if (ends_asked && way == EndsBy::windows) {
        ends = holders_of_ends(folded, ends_from);
    } else if (ends_asked) {
        std::optional<std::vector<Holders>> in_order = holders_of_ends_in_order(folded, ends_from, budget);
        if (!in_order.has_value()) {
            return std::nullopt;
        }
        ends = {std::move(*in_order), true};
    }
    std::vector<Holders> long_holders;
    if (long_ids) {
        std::optional<std::vector<Holders>> windows =
            holders_of_long_ids(folded, kIndexBytesPerByte * bytes + kWindowsRoomAnyway);
        if (!windows.has_value()) {
            return std::nullopt;
        }
        long_holders = std::move(*windows);
    }
    for (std::size_t e = 0; e < ids.size(); ++e) {
        if (ids[e].size() > kLongestSearch) {
            if (const std::uint16_t witness = other_than(long_holders[e], e); witness != kNoEntry) {
                const std::string_view id = folded_id(folded, e);
                const std::string_view rest = id.substr(id.find_first_not_of(kQuitKey));
                found.unmarkable.push_back({e, witness, lies_in(rest, folded_id(folded, witness))});
                ends.shared = true;  // it may have a twin
            }
        } else if (ends_from[e] == ids[e].size()) {
            found.unmarkable.push_back({e, std::nullopt, false});
        } else if (const std::uint16_t witness = other_than(ends.holders[e], e); witness != kNoEntry) {
            found.unmarkable.push_back({e, witness, true});
        }
    }
    // Twins have the same end: without a shared end there are none.
    if (ends.shared) {
        name_twins(folded, found.unmarkable);
    }
    return found;
}

Reachability reachability_by_index(const std::vector<std::string_view>& ids) {
    IdSuffixes suffixes = id_suffixes(ids);
    Reachability found;
    // The first byte of a special key searches for the empty text, which every ID holds:
    // alone in its table, an entry is marked so whatever its ID, dots only included.
    const bool alone = ids.size() == 1;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const std::size_t first = id.find_first_not_of(kQuitKey);
        if (!alone && (first == std::string_view::npos || !can_be_marked(suffixes, e, id, first))) {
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
// How many examples a kind of finding told as one gives.
constexpr std::size_t kExamples = 3;

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_digit);
}

std::size_t tabs_in(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t'));
}

// One line of the table as the loader splits it.
struct LineFields {
    std::string_view id;
    std::string_view name;
    std::string_view dropped;  // from a third field to the end of the last
    bool zero_byte = false;
    bool empty_cell = false;          // a tab before the ID, or two between the ID and the name
    bool tab_before_dropped = false;  // the third field is a cell of its own
    bool tab_separated = false;       // three cells or more between tabs, or a cell quoted between them
    bool cell_over_lines = false;     // a quoted cell after a tab that the line does not close
    bool odd_quotes = false;          // an odd number of double quotes: a quoted cell opens or closes
};

// A spreadsheet's tab-separated export: two tabs or more on the line, or a cell in double
// quotes next to a tab.
bool looks_tab_separated(std::string_view text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) {
        return false;
    }
    return text.find('\t', tab + 1) != std::string_view::npos || text.find("\t\"") != std::string_view::npos ||
           text.find("\"\t") != std::string_view::npos;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_table_space(text[at])) {
        ++at;
    }
    return at;
}

std::string_view next_word(std::string_view text, std::size_t& at) {
    at = skip_space(text, at);
    const std::size_t start = at;
    while (at < text.size() && !is_table_space(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

// Which bytes the lines of a table hold anywhere, so that the many lines of a table without
// them are not searched for them one by one.
struct BytesHeld {
    bool zero = true;
    bool tab = true;
};

LineFields split_line(std::string_view line, BytesHeld held) {
    LineFields fields;
    const std::size_t zero = held.zero ? line.find('\0') : std::string_view::npos;
    fields.zero_byte = zero != std::string_view::npos;
    const std::string_view text = line.substr(0, zero);
    fields.tab_separated = held.tab && looks_tab_separated(text);
    // Only a table with tabs can open a cell over lines, which the quotes would close.
    fields.odd_quotes = held.tab && std::count(text.begin(), text.end(), '"') % 2 == 1;
    fields.cell_over_lines = fields.tab_separated && text.find("\t\"") != std::string_view::npos && fields.odd_quotes;
    std::size_t at = 0;
    fields.id = next_word(text, at);
    const std::size_t id_end = at;
    fields.name = next_word(text, at);
    const std::size_t name_end = at;
    at = skip_space(text, at);
    std::size_t end = text.size();
    while (end > at && is_table_space(text[end - 1])) {
        --end;
    }
    fields.dropped = text.substr(at, end - at);
    if (!fields.name.empty() && held.tab) {
        const std::size_t before_id = static_cast<std::size_t>(fields.id.data() - text.data());
        const std::size_t before_name = static_cast<std::size_t>(fields.name.data() - text.data()) - id_end;
        fields.empty_cell = tabs_in(text.substr(0, before_id)) > 0 || tabs_in(text.substr(id_end, before_name)) > 1;
        fields.tab_before_dropped = tabs_in(text.substr(name_end, at - name_end)) > 0;
    }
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

constexpr std::size_t kKinds = static_cast<std::size_t>(FindingKind::early_question) + 1;

std::size_t index_of(FindingKind kind) {
    return static_cast<std::size_t>(kind);
}

// How many findings of each kind have been given their example. Each kind is found in
// line order, so the first few are the ones in_brief() shows; the rest, thousands at
// times, are spared the formatting.
struct Examples {
    std::array<std::size_t, kKinds> made{};
    // Whether every finding is told, or only the first kTellsEach of a kind in full, and
    // how many of each kind have their text so far.
    bool every = true;
    std::array<std::size_t, kKinds> texts{};
};

// `make()` for a finding of `kind` that may be told in full: every one when all are told,
// else the first kTellsEach, since in_brief() tells more of a kind as one.
template <typename Make>
std::string finding_text(Examples& examples, FindingKind kind, Make make) {
    return examples.every || examples.texts[index_of(kind)]++ < kTellsEach ? make() : std::string();
}

// `make()` for one of the first kExamples findings of `kind`, else nothing.
template <typename Make>
std::string example(Examples& examples, FindingKind kind, Make make) {
    return examples.made[index_of(kind)]++ < kExamples ? make() : std::string();
}

// A field and its line, as an example of a kind of finding.
std::string field_example(Examples& examples, FindingKind kind, std::string_view field, std::size_t line) {
    return example(examples, kind, [&] { return printed(text::kExampleField, length_of(field), field.data(), line); });
}

std::string line_example(Examples& examples, FindingKind kind, std::size_t line) {
    return example(examples, kind, [&] { return printed(text::kExampleLine, line); });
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

// What the signs of another format say of the lines.
struct OtherFormat {
    bool found = false;      // the lines are not what the file means by them
    bool separated = false;  // values separated by commas, semicolons or tabs, a header row among them
};

// What the signs of another format and of a header row ask of the first field of every
// line that has one, counted as the lines are read rather than kept.
// Invariant: every count is at most `count`; `first` is empty exactly when `count` is 0.
struct FirstFields {
    std::size_t count = 0;
    std::string_view first;
    std::size_t line_of_first = 0;
    std::size_t with_comma = 0;
    std::size_t with_semicolon = 0;
    std::size_t later_with_digit = 0;  // of those after the first
    std::size_t tab_separated = 0;     // lines of three cells or more between tabs, or a quoted one
    std::size_t cells_over_lines = 0;  // quoted cells opened after a tab that a later line closes
    bool cell_open = false;            // one such cell opened, and not closed yet
};

bool holds_digit(std::string_view field) {
    return std::any_of(field.begin(), field.end(), is_digit);
}

void count_first_field(FirstFields& fields, std::string_view field, std::size_t line, const LineFields& split) {
    if (fields.count++ == 0) {
        fields.first = field;
        fields.line_of_first = line;
    } else {
        fields.later_with_digit += holds_digit(field) ? 1 : 0;
    }
    fields.with_comma += field.find(',') != std::string_view::npos ? 1 : 0;
    fields.with_semicolon += field.find(';') != std::string_view::npos ? 1 : 0;
    fields.tab_separated += split.tab_separated ? 1 : 0;
    // A quote that no later line closes is a stray one: the line's own findings tell of it.
    if (fields.cell_open && split.odd_quotes) {
        ++fields.cells_over_lines;
        fields.cell_open = false;
    } else {
        fields.cell_open = fields.cell_open || split.cell_over_lines;
    }
}

// The signs that the table was saved in another format than plain text lines: UTF-16
// text, separated values, lines that end in CR alone.
OtherFormat find_other_formats(std::string_view bytes, const FirstFields& first_fields,
                               std::vector<Finding>& findings) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) {
        findings.push_back({1, text::kUtf8Mark, FindingKind::format});
    }
    // UTF-16 text holds a zero byte in the space or tab between an ID and a name at least;
    // without one, the mark's two bytes are only the first ID's first, as the loader reads them.
    const bool utf16_mark =
        (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) && bytes.find('\0') != std::string_view::npos;
    const bool utf16 = utf16_mark || utf16_zeros(bytes);
    if (utf16_mark) {
        findings.push_back({1, text::kUtf16Mark, FindingKind::format});
    } else if (utf16) {
        findings.push_back({0, text::kUtf16Zeros, FindingKind::format});
    }
    // A header row or a stray line breaks "every ID": most is the sign.
    OtherFormat other{utf16, false};
    const std::size_t fields = first_fields.count;
    if (const std::size_t commas = first_fields.with_comma; commas * 2 > fields) {
        findings.push_back({0, printed(text::kCommas, commas, fields, commas == 1 ? text::kIdHolds : text::kIdsHold),
                            FindingKind::format});
        other.separated = !utf16;
    } else if (const std::size_t semicolons = first_fields.with_semicolon; semicolons * 2 > fields) {
        findings.push_back(
            {0, printed(text::kSemicolons, semicolons, fields, semicolons == 1 ? text::kIdHolds : text::kIdsHold),
             FindingKind::format});
        other.separated = !utf16;
    } else if (const std::size_t tabs = first_fields.tab_separated;
               !utf16 && (tabs * 2 > fields || first_fields.cells_over_lines > 0)) {
        // A cell over lines makes a person of each line after its first: a sign of its own.
        findings.push_back({0,
                            printed(text::kTabs, tabs, fields,
                                    tabs != 1     ? text::kLinesHold
                                    : fields == 1 ? text::kLineHolds
                                                  : text::kLinesHolds),
                            FindingKind::format});
        other.separated = true;
    }
    other.found = other.found || other.separated;
    const std::string_view read = bytes.substr(0, bytes.find(kCtrlZ));
    // A CR of UTF-16 text is followed by a zero byte. Lines that end in CR alone outnumber
    // those that end in LF: a CR in a cell of a table of LF lines is no line end.
    std::size_t lone_crs = 0;
    for (std::size_t cr = read.find('\r'); cr != std::string_view::npos; cr = read.find('\r', cr + 1)) {
        const bool lone = cr + 1 < read.size() && read[cr + 1] != '\n' && read[cr + 1] != '\r' && read[cr + 1] != '\0';
        lone_crs += lone ? 1 : 0;
    }
    if (lone_crs > 0 && lone_crs > static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'))) {
        findings.push_back({0, text::kCrAlone, FindingKind::format});
        other.found = true;
        other.separated = false;
    }
    return other;
}

// What the check reads from the lines: the entries, in entry order, each by its line and
// its ID; the findings about their control bytes, told after those about the lines; and
// what the first field of every line that has one tells.
// Invariant: lines and ids are of the same size.
struct LinesRead {
    std::vector<std::size_t> lines;
    std::vector<std::string_view> ids;
    std::vector<Finding> controls;
    FirstFields first_fields;
};

// A line whose words after the name are left out.
struct DroppedPart {
    std::size_t line = 0;
    std::string_view dropped;
    bool own_cell = false;
};

// Words after the name are a name of several words, unless every entry has them, or a tab
// sets them apart: then they are another column.
void tell_dropped_parts(const std::vector<DroppedPart>& parts, std::size_t entries, TableCheck& check,
                        Examples& examples) {
    const bool everywhere = entries > 1 && parts.size() == entries;
    for (const DroppedPart& part : parts) {
        const bool column = everywhere || part.own_cell;
        const FindingKind kind = column ? FindingKind::third_column : FindingKind::extra_fields;
        check.findings.push_back(
            {part.line,
             printed(column ? text::kThirdColumn : text::kExtraFields, length_of(part.dropped), part.dropped.data()),
             kind, field_example(examples, kind, part.dropped, part.line)});
    }
}

// An entry's line whose tabs leave a cell empty before the name.
struct EmptyCell {
    std::size_t line = 0;
    std::string_view id;
    std::string_view name;
};

// Empty cells move the next cell into their place only in a table of more columns than
// two; in a table of two, two tabs in a row are only a wider gap.
void tell_empty_cells(const std::vector<EmptyCell>& cells, const std::vector<DroppedPart>& dropped, TableCheck& check,
                      Examples& examples) {
    if (std::none_of(dropped.begin(), dropped.end(), [](const DroppedPart& part) { return part.own_cell; })) {
        return;
    }
    for (const EmptyCell& cell : cells) {
        check.findings.push_back(
            {cell.line,
             printed(text::kEmptyCell, length_of(cell.id), cell.id.data(), length_of(cell.name), cell.name.data()),
             FindingKind::empty_cell, line_example(examples, FindingKind::empty_cell, cell.line)});
    }
}

// What the control bytes of `field` would do on a terminal.
const char* control_effect(std::string_view field) {
    bool shift = false;
    for (std::size_t at = 0; at < field.size(); ++at) {
        const auto byte = static_cast<unsigned char>(field[at]);
        const bool c1_sequence =
            byte == 0xC2 && at + 1 < field.size() &&
            std::string_view("\x90\x98\x9B\x9D\x9E\x9F").find(field[at + 1]) != std::string_view::npos;
        if (byte == 0x1B || c1_sequence) {
            return text::kControlEscape;
        }
        shift = shift || byte == 0x0E || byte == 0x0F;
    }
    return shift ? text::kControlShift : text::kControlOther;
}

// A quick look for the bytes that start a control, most fields having none.
bool might_hold_control(std::string_view field) {
    return std::any_of(field.begin(), field.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return is_control_byte(byte) || byte == 0xC2;
    });
}

// The ID and the name of the entry on line `number`, each where a terminal would act on it
// rather than show it, as findings in `controls`.
void find_control_bytes(const LineFields& fields, std::size_t number, std::vector<Finding>& controls,
                        Examples& examples) {
    for (const auto& [field, format] :
         {std::pair{fields.id, text::kControlInId}, std::pair{fields.name, text::kControlInName}}) {
        if (might_hold_control(field) && holds_control(field)) {
            controls.push_back({number, printed(format, length_of(field), field.data(), control_effect(field)),
                                FindingKind::control_bytes,
                                field_example(examples, FindingKind::control_bytes, field, number)});
        }
    }
}

// What check_lines keeps until a later line, or the end of the table, settles it.
struct Pending {
    std::vector<std::size_t> blank_lines;  // since the last entry
    std::vector<DroppedPart> dropped;
    std::vector<EmptyCell> empty_cells;
};

// The line `number`, which holds an entry: the blank lines before it, the entry past the
// last a table holds, and what the line leaves out or moves, told at the end.
void add_entry(const LineFields& fields, std::size_t number, LinesRead& read, Pending& pending, TableCheck& check,
               Examples& examples) {
    for (const std::size_t blank : pending.blank_lines) {
        check.findings.push_back({blank, printed(text::kBlankLine, number), FindingKind::blank_line,
                                  line_example(examples, FindingKind::blank_line, blank)});
        check.abnormal = true;
    }
    pending.blank_lines.clear();
    read.lines.push_back(number);
    read.ids.push_back(fields.id);
    find_control_bytes(fields, number, read.controls, examples);
    if (read.ids.size() == kMaxEntries + 1) {
        check.findings.push_back({number, printed(text::kTooManyEntries, kMaxEntries + 1, kMaxEntries)});
        check.abnormal = true;
    }
    if (fields.empty_cell) {
        pending.empty_cells.push_back({number, fields.id, fields.name});
    }
    if (!fields.dropped.empty()) {
        pending.dropped.push_back({number, fields.dropped, fields.tab_before_dropped});
    }
}

// What the lines themselves say: each reason the table is abnormal and each part of a
// line the loader leaves out or moves.
// `whole`: the text is the whole table, not what came before a read error.
LinesRead check_lines(std::string_view text, bool whole, TableCheck& check, Examples& examples) {
    LinesRead read;
    Pending pending;
    const BytesHeld held{text.find('\0') != std::string_view::npos, text.find('\t') != std::string_view::npos};
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        const LineFields fields = split_line(text.substr(start, feed - start), held);
        start = feed + 1;
        ++number;
        if (fields.zero_byte) {
            check.findings.push_back({number, text::kZeroByte, FindingKind::zero_byte,
                                      line_example(examples, FindingKind::zero_byte, number)});
        }
        if (fields.id.empty()) {
            pending.blank_lines.push_back(number);
            continue;
        }
        count_first_field(read.first_fields, fields.id, number, fields);
        if (fields.name.empty()) {
            check.findings.push_back({number, printed(text::kOneField, length_of(fields.id), fields.id.data()),
                                      FindingKind::one_field,
                                      field_example(examples, FindingKind::one_field, fields.id, number)});
            check.abnormal = true;
            continue;
        }
        add_entry(fields, number, read, pending, check, examples);
    }
    tell_dropped_parts(pending.dropped, read.ids.size(), check, examples);
    tell_empty_cells(pending.empty_cells, pending.dropped, check, examples);
    if (read.ids.empty() && whole) {
        check.findings.push_back({0, text::kNoEntries, FindingKind::no_entries});
        check.abnormal = true;
    }
    return read;
}

// A first line that names the columns rather than a person: a usual header word, or
// letters alone where every other ID holds a digit.
void find_header_row(const LinesRead& read, TableCheck& check) {
    const FirstFields& ids = read.first_fields;
    if (ids.count < 2) {
        return;
    }
    const bool unlike = ids.count > 2 && !holds_digit(ids.first) && ids.later_with_digit == ids.count - 1;
    if (unlike || is_header_field(ids.first)) {
        // First of its line: the rest of the line follows from it.
        check.findings.insert(check.findings.begin(),
                              {ids.line_of_first, printed(text::kHeaderRow, length_of(ids.first), ids.first.data()),
                               FindingKind::header_row});
    }
}

// A Ctrl-Z ends the table for the loader; one with more lines after it drops them.
void find_inner_ctrl_z(std::string_view bytes, TableCheck& check) {
    const std::size_t ctrl_z = bytes.find(kCtrlZ);
    if (ctrl_z == std::string_view::npos) {
        return;
    }
    const std::string_view after = bytes.substr(ctrl_z + 1);
    const bool more =
        std::any_of(after.begin(), after.end(), [](char c) { return !is_table_space(c) && c != kCtrlZ && c != '\0'; });
    if (more) {
        const std::string_view before = bytes.substr(0, ctrl_z);
        check.findings.push_back(
            {static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1, text::kCtrlZInside});
    }
}

bool same_letter_case_aside(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_case(x) == fold_case(y); });
}

// What makes an entry of the ID `id` and the finding `kind` one that can be marked: the
// quit-key rule first, since it is what a reader of an ID that starts with it cannot see.
std::string cure_of(FindingKind kind, std::string_view id) {
    const std::size_t first = id.find_first_not_of(kQuitKey);
    if (first != 0 && first != std::string_view::npos) {
        const std::string_view rest = id.substr(first);
        return printed(text::kCureLeadingQuitKey, kQuitKey, length_of(rest), rest.data());
    }
    if (kind == FindingKind::never_found) {
        return printed(text::kCureNeverFound, kQuitKey);
    }
    return kind == FindingKind::inside_numbers  ? text::kCureInsideNumbers
           : kind == FindingKind::inside_others ? text::kCureInsideOthers
                                                : text::kCureNeverAlone;
}

// Why entry `entry` of `ids`, which cannot be marked, cannot be, and the cure.
Finding unmarkable_finding(const Unmarkable& entry, const std::vector<std::string_view>& ids,
                           const std::vector<std::size_t>& lines, Examples& examples) {
    constexpr UnmarkableTexts kTexts{text::kNeverFound, text::kAlwaysWith, text::kNeverAlone};
    const std::string_view id = ids[entry.entry];
    const std::size_t line = lines[entry.entry];
    if (!entry.witness.has_value()) {
        return {line,
                finding_text(
                    examples, FindingKind::never_found,
                    [&] { return unmarkable_text(kTexts, entry, id, {}, 0) + cure_of(FindingKind::never_found, id); }),
                FindingKind::never_found, field_example(examples, FindingKind::never_found, id, line)};
    }
    const std::string_view other = ids[*entry.witness];
    const std::size_t other_line = lines[*entry.witness];
    if (entry.always && same_letter_case_aside(id, other)) {
        return {line,
                finding_text(examples, FindingKind::same_id,
                             [&] {
                                 return printed(id == other ? text::kSameId : text::kSameIdCase, other_line,
                                                length_of(other), other.data());
                             }),
                FindingKind::same_id,
                // Each pair once, as the repeat of the earlier line.
                other_line < line
                    ? example(examples, FindingKind::same_id,
                              [&] { return printed(text::kExampleSameId, length_of(id), id.data(), line, other_line); })
                    : std::string()};
    }
    const FindingKind kind = !entry.always                         ? FindingKind::never_alone
                             : all_digits(id) && all_digits(other) ? FindingKind::inside_numbers
                                                                   : FindingKind::inside_others;
    std::string inside = example(examples, kind, [&] {
        return printed(text::kExampleInside, length_of(id), id.data(), line, length_of(other), other.data(),
                       other_line);
    });
    return {line,
            finding_text(examples, kind,
                         [&] { return unmarkable_text(kTexts, entry, id, other, other_line) + cure_of(kind, id); }),
            kind, std::move(inside)};
}

// The findings about the entries `ids`, read from `lines`, that cannot be marked, or that
// open the question before their ID is typed in full. Returns how many cannot be marked.
std::size_t check_entries(const std::vector<std::string_view>& ids, const std::vector<std::size_t>& lines,
                          TableCheck& check, Examples& examples) {
    const Reachability found = reachability(ids);
    // Thousands of them at times: room for all at once, not the doubling's old and new
    // arrays together at the largest.
    check.findings.reserve(check.findings.size() + found.unmarkable.size() + found.early.size());
    for (const Unmarkable& entry : found.unmarkable) {
        check.findings.push_back(unmarkable_finding(entry, ids, lines, examples));
    }
    for (const EarlyQuestion& early : found.early) {
        const std::string_view id = ids[early.entry];
        const std::size_t line = lines[early.entry];
        check.findings.push_back({line,
                                  finding_text(examples, FindingKind::early_question,
                                               [&] {
                                                   return printed(text::kEarlyQuestion, length_of(id), id.data(),
                                                                  static_cast<int>(early.opens_at), id.data(),
                                                                  early.answer + 1, 1, id.data() + early.answer);
                                               }),
                                  FindingKind::early_question, example(examples, FindingKind::early_question, [&] {
                                      return printed(text::kExampleEarly, length_of(id), id.data(), line,
                                                     static_cast<int>(early.opens_at), id.data());
                                  })});
    }
    return found.unmarkable.size();
}

// The IDs the loader loaded, in place of `ids`, the check's reading of the same table: each
// names the same IDs in the same order, or the findings would name wrong lines.
void take_loaded_ids(const Roster& roster, std::vector<std::string_view>& ids) {
    assert(ids.size() == entry_count(roster));
    for (std::size_t e = 0; e < ids.size(); ++e) {
        assert(ids[e] == id_of(roster, e));
        ids[e] = id_of(roster, e);
    }
}

// The signs of another format first, since they explain the rest; then line order.
void put_in_order(std::vector<Finding>& findings) {
    const auto before = [](const Finding& a, const Finding& b) {
        const bool a_format = a.kind == FindingKind::format;
        const bool b_format = b.kind == FindingKind::format;
        return a_format != b_format ? a_format : a.line < b.line;
    };
    // Thousands of findings of one kind come in order already.
    if (!std::is_sorted(findings.begin(), findings.end(), before)) {
        std::stable_sort(findings.begin(), findings.end(), before);
    }
}

// Findings that follow from reading a table of another format as lines; the sign of the
// format says all of them.
bool follows_from_the_format(const Finding& finding) {
    return finding.kind != FindingKind::format && finding.kind != FindingKind::other &&
           finding.kind != FindingKind::control_bytes;
}

// Of those, the entries that cannot be marked, which a table that loads still has.
bool tells_an_unmarkable_entry(const Finding& finding) {
    return finding.kind == FindingKind::same_id || finding.kind == FindingKind::inside_numbers ||
           finding.kind == FindingKind::inside_others || finding.kind == FindingKind::never_alone ||
           finding.kind == FindingKind::never_found;
}

}  // namespace

std::string unmarkable_text(const UnmarkableTexts& texts, const Unmarkable& entry, std::string_view id,
                            std::string_view other, std::size_t other_at) {
    if (!entry.witness.has_value()) {
        return printed(texts.never_found, length_of(id), id.data(), kQuitKey);
    }
    if (entry.always) {
        return printed(texts.always_with, length_of(id), id.data(), length_of(other), other.data(), other_at);
    }
    return printed(texts.never_alone, length_of(id), id.data(), kLongestSearch, length_of(other), other.data(),
                   other_at);
}

TableCheck check_table_bytes(std::string_view bytes, bool read_error, const Roster* loaded, bool every_finding) {
    TableCheck check;
    std::string copy;
    const std::string_view text = dos_text(bytes, copy);
    // The loader leaves out a UTF-8 byte order mark at the very start of the table.
    const std::size_t mark = bytes.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    Examples examples;
    examples.every = every_finding;
    LinesRead read = check_lines(text.substr(mark), !read_error, check, examples);
    check.entries = read.ids.size();
    find_header_row(read, check);
    find_inner_ctrl_z(bytes, check);
    check.findings.insert(check.findings.end(), std::make_move_iterator(read.controls.begin()),
                          std::make_move_iterator(read.controls.end()));
    std::vector<Finding> formats;
    const OtherFormat other = find_other_formats(bytes, read.first_fields, formats);
    const bool other_format = other.found;
    if (read_error) {
        check.findings.push_back({0, text::kReadError});
    }
    if (loaded != nullptr && !read_error) {
        take_loaded_ids(*loaded, read.ids);
        check.unmarkable = check_entries(read.ids, read.lines, check, examples);
    } else {
        if (!check.abnormal && !read_error) {
            check.findings.push_back({0, text::kDoesNotLoad});
        }
        // The lines that would load are judged too, so that one round of fixes suffices.
        if (!read_error && !other_format && check.entries > 0 && check.entries <= kMaxEntries) {
            check_entries(read.ids, read.lines, check, examples);
        }
        check.abnormal = true;
        check.unmarkable = check.entries;
    }
    if (other_format) {
        // A header row stays one in separated values: --import takes it for one too.
        std::erase_if(check.findings, [&](const Finding& finding) {
            return follows_from_the_format(finding) && !tells_an_unmarkable_entry(finding) &&
                   !(other.separated && finding.kind == FindingKind::header_row);
        });
        for (Finding& finding : check.findings) {
            finding.named_in_full_only = tells_an_unmarkable_entry(finding);
        }
    }
    check.findings.insert(check.findings.begin(), formats.begin(), formats.end());
    put_in_order(check.findings);
    return check;
}

namespace {

// The text that tells `kind` found many times, with the count and the examples; nothing
// for a kind found once at most.
const char* many_text(FindingKind kind) {
    switch (kind) {
        case FindingKind::one_field: return text::kManyOneField;
        case FindingKind::blank_line: return text::kManyBlankLines;
        case FindingKind::extra_fields: return text::kManyExtraFields;
        case FindingKind::third_column: return text::kManyThirdColumn;
        case FindingKind::empty_cell: return text::kManyEmptyCells;
        case FindingKind::zero_byte: return text::kManyZeroBytes;
        case FindingKind::control_bytes: return text::kManyControls;
        case FindingKind::same_id: return text::kManySameIds;
        case FindingKind::inside_numbers: return text::kManyInsideNumbers;
        case FindingKind::inside_others: return text::kManyInsideOthers;
        case FindingKind::never_alone: return text::kManyNeverAlone;
        case FindingKind::never_found: return text::kManyNeverFound;
        case FindingKind::early_question: return text::kManyEarlyQuestions;
        case FindingKind::other:
        case FindingKind::format:
        case FindingKind::no_entries:
        case FindingKind::header_row: return nullptr;
    }
    return nullptr;
}

// The first kExamples examples of `kind` from `from` on; a finding without one is no
// example.
std::string examples_of(FindingKind kind, const std::vector<Finding>& findings, std::size_t from) {
    std::string examples;
    std::size_t given = 0;
    for (std::size_t f = from; f < findings.size() && given < kExamples; ++f) {
        if (findings[f].kind == kind && !findings[f].example.empty()) {
            examples += given++ == 0 ? "" : text::kExampleSeparator;
            examples += findings[f].example;
        }
    }
    return examples;
}

}  // namespace

std::vector<Finding> in_brief(const std::vector<Finding>& findings) {
    std::array<std::size_t, kKinds> counts{};
    for (const Finding& finding : findings) {
        counts[index_of(finding.kind)] += finding.named_in_full_only ? 0 : 1;
    }
    std::array<bool, kKinds> told{};
    std::vector<Finding> brief;
    for (std::size_t f = 0; f < findings.size(); ++f) {
        const Finding& finding = findings[f];
        if (finding.named_in_full_only) {
            continue;
        }
        const std::size_t kind = index_of(finding.kind);
        const char* many = many_text(finding.kind);
        if (many == nullptr || counts[kind] <= kTellsEach) {
            brief.push_back(finding);
        } else if (!told[kind]) {
            told[kind] = true;
            brief.push_back(
                {finding.line,
                 printed(many, counts[kind], examples_of(finding.kind, findings, f).c_str()) + text::kEveryOneOnRequest,
                 finding.kind});
        }
    }
    return brief;
}

namespace {

// `cat -v` of a byte of 0x80 and above: M- and the byte 0x80 below, itself shown.
void add_meta(std::string& to, unsigned char byte) {
    to += "M-";
    const auto low = static_cast<unsigned char>(byte - 0x80);
    to += visible(std::string_view(reinterpret_cast<const char*>(&low), 1));
}

}  // namespace

std::string shown(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80 && !is_control_byte(byte)) {
            out += bytes[at++];
            continue;
        }
        const std::string_view rest = bytes.substr(at);
        if (const std::size_t control = control_length(rest); control > 0) {
            out += visible(rest.substr(0, control));
            at += control;
            continue;
        }
        const std::size_t sequence = utf8_sequence_length(rest);
        if (sequence > 0 && rest.substr(0, sequence) != kUtf8ByteOrderMark) {
            out.append(rest.substr(0, sequence));
            at += sequence;
            continue;
        }
        for (const char c : rest.substr(0, std::max<std::size_t>(sequence, 1))) {
            add_meta(out, static_cast<unsigned char>(c));
        }
        at += std::max<std::size_t>(sequence, 1);
    }
    return out;
}

}  // namespace tolvank
