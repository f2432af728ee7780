#pragma once

// The journal tolvank.log: one tab-separated line per event of every roll call taken in a
// directory, appended and never rewritten. This is its format and what can be read back
// from it: the history of the roll calls, and any roll call's marks rebuilt.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/roster.hpp"

namespace tolvank {

// The journal's first line, written when the file is created. Its columns stay as they are:
// scripts and spreadsheets read them by name; new ones are added at the end.
constexpr std::string_view kJournalHeader =
    "time\tdesk\troll call\tevent\tno.\tID\tbefore\tafter\ttable\tentries\tfingerprint\tpresent\tabsent\tfrom"
    "\tidentity\tcheck\n";
// The first line of a journal written before its lines had an identity and a check: such
// a journal's lines without them are read as they were written.
constexpr std::string_view kUncheckedJournalHeader =
    "time\tdesk\troll call\tevent\tno.\tID\tbefore\tafter\ttable\tentries\tfingerprint\tpresent\tabsent\tfrom\n";

// A reader skips a line longer than this without holding it, so that a damaged journal
// costs no more memory: far beyond the lines of any real table, whose IDs are short.
constexpr std::size_t kLongestJournalLine = std::size_t{8} * 1024 * 1024;

enum class JournalEvent : std::uint8_t {
    started,   // "new": a new roll call on a table, everyone absent
    resumed,   // "resume": a desk goes on with the listing in the directory
    joined,    // "join": a desk joins a roll call that runs
    restored,  // "restore": a new roll call whose marks are those of roll call `from` at its end
    was,       // "was": an entry present at the start of a roll call, listed after its start line
    marked,    // "mark": a confirmed mark
    ended,     // "end": a desk's end, with the totals it printed
    merged,    // "merged": a mark of another directory's roll call, taken in by --merge; it sets no mark
    kept,      // "kept": the mark that --merge keeps for an entry of the roll calls merged
    added,     // "add": a walk-in appended to the roll call's table and listing as entry `entry`
};

// The lines that --merge writes, each holding a mark made elsewhere.
constexpr bool is_merged_mark(JournalEvent event) {
    return event == JournalEvent::merged || event == JournalEvent::kept;
}

// The lines that set their entry's mark in their roll call: the last of them holds. A
// merged line only records a mark made elsewhere; the kept line after it, if any, sets it.
constexpr bool sets_a_mark(JournalEvent event) {
    return event == JournalEvent::was || event == JournalEvent::marked || event == JournalEvent::kept;
}

// One line. Which fields an event fills: every line `time`, `desk`, `roll_call`, `event`
// and `identity`; was and mark lines `entry`, `id` and `after` (and a mark `before`); start
// lines (new, resume, join, restore) `table`, `entries`, `fingerprint`, `present` and
// `absent` (the totals at the start), a restore also `from`; end lines `present` and `absent`;
// merged and kept lines the `time` and `desk` of the mark they hold, `entry`, `id`, `before`
// and `after`, `table` the identity of the roll call it was made in and `from` its place
// among that roll call's was and mark lines (from 1).
// Invariants: `before` and `after` are 0 or 1; `roll_call` is at least 1; `identity` is
// not empty.
struct JournalLine {
    std::string time;  // local time to the second with the offset from UTC
    std::string desk;
    std::size_t roll_call = 0;
    JournalEvent event = JournalEvent::marked;
    std::size_t entry = 0;
    std::string id;
    std::uint8_t before = 0;
    std::uint8_t after = 0;
    std::string table;
    std::size_t entries = 0;
    std::uint64_t fingerprint = 0;
    std::size_t present = 0;
    std::size_t absent = 0;
    std::size_t from = 0;
    // The roll call's name, which no other roll call anywhere has; a line written without
    // one reads as "#" and its number.
    std::string identity;
};

// The line's text, with its check and its line feed. Tab, line feed, carriage return and
// backslash in a text are written \t, \n, \r and \\, so that any bytes keep a line one line.
std::string format_journal_line(const JournalLine& line);

// A line read back (without its line feed); nothing for the header, a line whose check
// does not fit its bytes (a cut, glued or edited one), or a line the program does not
// write. A line without an identity and a check is read only when `unchecked` allows it.
std::optional<JournalLine> parse_journal_line(std::string_view text, bool unchecked = false);

// The note kept beside the journal of where the lines of the latest start that took a
// number of its own end (`end`, a byte offset), with that number and the roll call's
// identity: its text, and the text read back (nothing for one the program does not write).
// Invariants: `end` and `number` are at least 1; `identity` holds no whitespace.
struct StartNote {
    std::uint64_t end = 0;
    std::size_t number = 0;
    std::string identity;
};
std::string start_note_text(const StartNote& note);
std::optional<StartNote> parse_start_note(std::string_view text);

// The identity of a roll call started now: 64 random bits in 16 hexadecimal digits.
std::string roll_call_identity(std::uint64_t random);

// The hash of tables, lines and identities: XXH64 (seed 0), a well-known 64-bit hash that
// takes a table of 32,767 entries in a fraction of a millisecond. The bytes are added in
// pieces of any size; fingerprint_of() gives the hash of those added so far.
// Invariant: `buffered` < 32, and `lanes` hold the stripes of 32 bytes before them.
inline constexpr std::uint64_t kXxhPrime1 = 0x9E3779B185EBCA87ULL;
inline constexpr std::uint64_t kXxhPrime2 = 0xC2B2AE3D27D4EB4FULL;
struct Fingerprint {
    std::uint64_t lanes[4] = {kXxhPrime1 + kXxhPrime2, kXxhPrime2, 0, 0 - kXxhPrime1};
    std::uint64_t length = 0;
    unsigned char buffer[32] = {};
    std::size_t buffered = 0;
};
void add_to_fingerprint(Fingerprint& fingerprint, std::string_view bytes);
std::uint64_t fingerprint_of(const Fingerprint& fingerprint);
// The hash of `bytes` taken at once.
std::uint64_t fingerprint_of(std::string_view bytes);
// Written as 16 hexadecimal digits.
std::string fingerprint_text(std::uint64_t fingerprint);

// One roll call as the journal has it at its last line read.
// Invariants: `number` is its place in the order of first appearance, from 1; `marks` is
// empty (everyone absent, or marks not kept) or has `entries` values, `present` of them
// true; `desk_places`, when there is one, has the place of each of `desks`; `last_marks`
// names entries below `entries`.
struct RecordedRollCall {
    std::size_t number = 0;
    std::size_t written = 0;  // the number its lines carry
    std::string identity;
    std::string started;  // the time of its first line
    std::string changed;  // the time of its last line
    std::string table;
    std::size_t entries = 0;
    std::uint64_t fingerprint = 0;
    std::size_t from = 0;  // for a restore, the roll call restored
    std::vector<std::string> desks;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> desk_places;  // in `desks`, once they are many
    std::size_t marks_made = 0;
    bool marks_kept = false;
    std::vector<bool> marks;   // each entry's mark at its last line, when kept
    std::vector<bool> marked;  // when marks are kept, the entries a mark line of it changed (none: empty)
    std::size_t present = 0;
    // The latest mark of each entry marked in it (or in the roll call it restores), as a
    // time and a desk, when the reading keeps its times.
    std::map<std::size_t, std::pair<std::string, std::string>> last_marks;
};

// The marks of `call` as a roster holds them, a byte per entry.
std::vector<std::uint8_t> marks_of(const RecordedRollCall& call);

// What a reading of the journal keeps, so that it costs what the question needs and no
// more: a start wants the count alone (nothing asked), a join the roll calls on its table,
// a resume their marks too, a restore the marks of one roll call, the history the totals
// of each, and the report the times of one roll call's marks.
struct JournalInterest {
    bool every_call_marks = false;
    std::optional<std::uint64_t> calls_on_table{};
    std::optional<std::uint64_t> marks_on_table{};
    std::vector<std::size_t> marks_of{};  // by number
    std::vector<std::size_t> times_of{};  // by number
};

// The roll call that the latest start alone (a new one, a resume, a restore) began or went
// on with: while desks run, the one that runs, since no start can come between.
struct LatestStart {
    std::size_t written = 0;  // its number in the lines; 0 for none
    std::string identity;
    std::size_t entries = 0;
};

// The roll calls of a journal, each at `number` - 1 of `calls` (null for one the reading
// does not keep; each held apart, so that the list grows by its pointers alone), and what
// a reading of its bytes is in the middle of.
// Invariants: `by_identity` has the number of each roll call, from the hash of its
// identity (two identities of one hash would be one roll call: a chance of 2^-64 a
// pair); `line` is at most kLongestJournalLine.
struct JournalRecord {
    JournalInterest interest;
    std::vector<std::unique_ptr<RecordedRollCall>> calls;
    std::unordered_map<std::uint64_t, std::size_t> by_identity;
    std::size_t highest_written = 0;
    // Roll calls the reading did not keep that an addition grew onto the table asked about:
    // a second reading keeps them, by number (read_journal() makes it).
    std::vector<std::size_t> grown_onto_table;
    LatestStart latest_start;
    // The reading of the bytes: the line so far, whether one too long is being skipped,
    // and whether the header allows lines without a check.
    std::string line;
    bool skipping = false;
    bool unchecked = false;
};

// Adds one line read from the journal, in the file's order. A line that does not fit what
// came before (a mark of a roll call that never started, an entry past its end) is left out.
void add_journal_line(JournalRecord& record, const JournalLine& line);

// Adds the journal's bytes, a piece at a time in the file's order; finish_journal_bytes()
// takes a last line without a line feed, which is whole when its check says so.
void add_journal_bytes(JournalRecord& record, std::string_view piece);
void finish_journal_bytes(JournalRecord& record);

// The number a roll call started now gets.
std::size_t next_roll_call(const JournalRecord& record);

// True when `line`, of an identity not seen before, begins a roll call: the lines that
// --history numbers the roll calls by.
bool begins_a_roll_call(const JournalLine& line);

// The number of the roll call of `identity`, whether the reading kept it or not; 0 for none.
std::size_t number_named(const JournalRecord& record, std::string_view identity);

// True when a listing of `marks` lags behind `call` (whose marks the reading kept): they
// differ, and only where a mark line of the roll call changed the entry, so that the
// listing is the roll call at an earlier line (its last marks lost by a kill, a power cut
// or a failed write), not a listing edited by hand.
bool lags_behind(const RecordedRollCall& call, const std::vector<std::uint8_t>& marks);

// The roll call of `identity`, or numbered `number`; nothing when the journal has none.
const RecordedRollCall* roll_call_named(const JournalRecord& record, std::string_view identity);
const RecordedRollCall* roll_call_numbered(const JournalRecord& record, std::size_t number);

// The latest roll call on the table of `fingerprint` whose marks at its last line are
// `marks` (the reading kept the marks on that table): the one that a listing with those
// marks belongs to. Nothing when none is.
const RecordedRollCall* roll_call_of(const JournalRecord& record, std::uint64_t fingerprint,
                                     const std::vector<std::uint8_t>& marks);

// The latest roll call on the table of `fingerprint`; nothing when there is none.
const RecordedRollCall* latest_roll_call_on(const JournalRecord& record, std::uint64_t fingerprint);

// The journal lines that start roll call `number` on `roster`: the start line `start`
// (its time, desk, event and identity set) with the table's fields filled, then a "was"
// line for each entry present in `roster`.
std::string start_lines(JournalLine start, const Roster& roster, std::string_view table_name,
                        std::uint64_t fingerprint);

// The line of `--history` for a roll call: its number, its start and last change, its
// table, entries, desks, marks made, and the totals at its last line.
std::string history_line(const RecordedRollCall& call);

}  // namespace tolvank
