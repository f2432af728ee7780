#pragma once

// What --check finds in a table: each finding with its line and kind, from the bytes alone,
// for the command to print.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/roster.hpp"
#include "core/rules.hpp"

namespace tolvank {

// An entry that no typable search text finds alone. `witness` is another entry found by
// the first text the operator could try on it (its first kLongestSearch bytes from its
// first byte other than '.'): an entry of the same ID when there is one, else the first
// other entry that text finds, as the search lists them, and in both cases the one of
// lowest index. `always` tells that the witness's ID holds this one's from its first byte
// other than '.', and so is found by every text that finds this one. No witness for an ID
// of dots only, which no text finds. An entry alone in its table is never one: the empty
// search finds it.
struct Unmarkable {
    std::size_t entry = 0;
    std::optional<std::size_t> witness;
    bool always = false;
};

// An ID that, typed key by key from an empty search, opens the question before its last
// key: after `opens_at` bytes of it, and the byte `answer` of it (a + or -) answers it.
// opens_at <= answer < the ID's length.
struct EarlyQuestion {
    std::size_t entry = 0;
    std::size_t opens_at = 0;
    std::size_t answer = 0;
};

struct Reachability {
    std::vector<Unmarkable> unmarkable;  // in entry order
    std::vector<EarlyQuestion> early;    // in entry order
};

// Which of `ids` can never be the only match of a typable search text (the empty one, or 1
// to kLongestSearch bytes not starting with '.', letter case aside), and which open the
// question early; in time proportional to the bytes of the IDs, of which there are at most
// kMaxEntries.
Reachability reachability(const std::vector<std::string_view>& ids);

// The same by one way or another, for the tests to hold each against the others. The
// index of all the IDs serves every table. The IDs' ends serve one whose IDs hold no mark
// key, and nothing else: an ID no longer than a search by its end, found by hashing the
// windows of each length of end, or by the order of the suffixes alone, with no shared
// lengths; one longer than a search by hashing its windows of a search's length, when its
// last one starts with a byte other than kQuitKey and their table takes at most
// kIndexBytesPerByte a byte of the IDs (what the index's arrays take), or at most
// kWindowsRoomAnyway, less than the program's own start takes. The cheapest way
// takes the windows for the ends when they are at most kWindowsPerByte a byte of the IDs,
// else the order (or nothing, beside an ID longer than a search), and then nothing when
// the ends' neighbours in the order come to more than kNeighboursPerByte a byte.
Reachability reachability_by_index(const std::vector<std::string_view>& ids);
enum class EndsBy : unsigned char { cheapest, windows, order };
inline constexpr std::size_t kWindowsPerByte = 4;
inline constexpr std::size_t kNeighboursPerByte = 4;
inline constexpr std::size_t kIndexBytesPerByte = 8;
inline constexpr std::size_t kWindowsRoomAnyway = std::size_t{1} << 20;
std::optional<Reachability> reachability_by_ends(const std::vector<std::string_view>& ids, EndsBy way);

// The texts that say why an entry can never be marked, in the words of one command; each
// takes the IDs as %.*s and the other ID's line or row as %zu.
struct UnmarkableTexts {
    const char* never_found;  // the ID, kQuitKey
    const char* always_with;  // the ID, the other ID, its line
    const char* never_alone;  // the ID, kLongestSearch, the other ID, its line
};

// Why `entry`, of the ID `id`, can never be marked, in `texts`: `other` is the ID of its
// witness, if it has one, and `other_at` that one's line or row.
std::string unmarkable_text(const UnmarkableTexts& texts, const Unmarkable& entry, std::string_view id,
                            std::string_view other, std::size_t other_at);

// What a finding is about, so that the findings of one kind can be told as one.
enum class FindingKind : unsigned char {
    other,           // found once at most
    format,          // a sign that the table was saved in another format: told first
    no_entries,      // none of the lines holds an entry
    one_field,       // a line of one field
    blank_line,      // a blank line before an entry
    extra_fields,    // words after the name
    third_column,    // the same, where the table has another column
    empty_cell,      // two tabs in a row before the name, or one before the ID
    zero_byte,       // the rest of a line ignored
    header_row,      // a first line that names the columns
    control_bytes,   // an ID or a name that a terminal would act on
    same_id,         // an entry of the same ID as another
    inside_numbers,  // an ID of digits inside a longer one
    inside_others,   // another ID inside a longer one
    never_alone,     // an ID longer than a search whose every text lies in other IDs
    never_found,     // an ID of dots only
    early_question,  // the question opens before the ID is typed in full
};

// One thing found in a table; `line` counts from 1, and is 0 for the table as a whole.
// `text` and `example` hold the table's bytes as they are; shown() makes them safe to
// print.
struct Finding {
    std::size_t line = 0;
    std::string text;
    FindingKind kind = FindingKind::other;
    std::string example;  // as one example of its kind, for in_brief(); only the first few have one
    // An entry that cannot be marked, in a table that looks saved in another format: the
    // sign of the format tells it in brief, and only --check --all names it.
    bool named_in_full_only = false;

    // `{line, text}` stays a whole finding, of a kind found once at most.
    Finding() = default;
    Finding(std::size_t at, std::string said, FindingKind of_kind = FindingKind::other, std::string as_example = {})
        : line(at), text(std::move(said)), kind(of_kind), example(std::move(as_example)) {}
};

struct TableCheck {
    std::vector<Finding> findings;  // the whole table's first, then in line order
    bool abnormal = false;          // a roll call on the table stops at once
    std::size_t entries = 0;        // lines with an ID and a name
    std::size_t unmarkable = 0;     // entries that can never be marked
};

// Everything wrong with a table. `bytes` are the table as read, up to its end, or at least
// up to its first Ctrl-Z and some of what follows it (what follows a zero byte on its line
// may be left out, past the start); `read_error` tells that the reading ended in an error.
// `loaded` is what load_roster made of the same bytes, or nothing when it refused them:
// its verdict is the one that counts, and the entries are judged as it loaded them. On a
// table it refuses, the lines that hold an entry are judged all the same, so that one
// round of fixes makes it right. When the table looks saved in another format, what
// follows from reading it as lines is left out, but for the entries of a table that loads
// that cannot be marked, which are kept named_in_full_only.
// With `every_finding` false, the findings that in_brief() tells as one are left without
// their text: all but the first kTellsEach of the kinds it can tell as one.
TableCheck check_table_bytes(std::string_view bytes, bool read_error, const Roster* loaded, bool every_finding = true);

// The findings as --check tells them: each kind found more than kTellsEach times is one
// finding, at the first one's line, with the count, the first few examples and what to do;
// none that is named_in_full_only.
inline constexpr std::size_t kTellsEach = 4;
std::vector<Finding> in_brief(const std::vector<Finding>& findings);

// `bytes` as --check prints them: every control byte in the notation of `cat -v`, as
// visible() shows it, and so every byte of a byte order mark and every byte that is not
// part of well-formed UTF-8 (M- and the byte 0x80 below); other UTF-8 as it is.
std::string shown(std::string_view bytes);

}  // namespace tolvank
