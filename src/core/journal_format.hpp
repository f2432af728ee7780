#pragma once

// The journal tolvank.log: one tab-separated line per event of every roll call taken in a
// directory, appended and never rewritten. This is its format and what can be read back
// from it: the history of the roll calls, and any roll call's marks rebuilt.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster.hpp"

namespace tolvank {

// The journal's first line, written when the file is created. Its columns stay as they are:
// scripts and spreadsheets read them by name.
constexpr std::string_view kJournalHeader =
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
};

// One line. Which fields an event fills: every line `time`, `desk`, `roll_call` and
// `event`; was and mark lines `entry`, `id` and `after` (and a mark `before`); start lines
// (new, resume, join, restore) `table`, `entries`, `fingerprint`, `present` and `absent`
// (the totals at the start), a restore also `from`; end lines `present` and `absent`.
// Invariants: `before` and `after` are 0 or 1; `roll_call` is at least 1.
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
};

// The line's text, with its line feed. Tab, line feed, carriage return and backslash in a
// text are written \t, \n, \r and \\, so that any bytes keep a line one line.
std::string format_journal_line(const JournalLine& line);

// A line read back (without its line feed); nothing for the header, or a line the program
// does not write (a cut one, say).
std::optional<JournalLine> parse_journal_line(std::string_view text);

// The fingerprint of a table: XXH64 (seed 0) of its file's bytes, a well-known 64-bit hash
// that takes a table of 32,767 entries in a fraction of a millisecond. The bytes are added
// in pieces of any size; fingerprint_of() gives the hash of those added so far.
// Invariant: `buffered` < 32, and `lanes` hold the stripes of 32 bytes before them.
struct Fingerprint {
    std::uint64_t lanes[4] = {0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL, 0xC2B2AE3D27D4EB4FULL, 0,
                              0 - 0x9E3779B185EBCA87ULL};
    std::uint64_t length = 0;
    unsigned char buffer[32] = {};
    std::size_t buffered = 0;
};
void add_to_fingerprint(Fingerprint& fingerprint, std::string_view bytes);
std::uint64_t fingerprint_of(const Fingerprint& fingerprint);
// Written as 16 hexadecimal digits.
std::string fingerprint_text(std::uint64_t fingerprint);

// One roll call as the journal has it at its last line read.
// Invariants: `marks` has `entries` bytes, each 0 or 1 (none when the journal is read for
// the numbers alone); `last_marks` names entries below `entries`.
struct RecordedRollCall {
    std::size_t number = 0;
    std::string started;  // the time of its first line
    std::string changed;  // the time of its last line
    std::string table;
    std::size_t entries = 0;
    std::uint64_t fingerprint = 0;
    std::size_t from = 0;  // for a restore, the roll call restored
    std::vector<std::string> desks;
    std::size_t marks_made = 0;
    std::vector<std::uint8_t> marks;
    // The latest mark of each entry marked in it (or in the roll call it restores), as a
    // time and a desk, when the record is read with its times.
    std::map<std::size_t, std::pair<std::string, std::string>> last_marks;
};

// How much of each roll call a reading keeps: what a start needs is its number alone,
// what a resume, the history or a restore needs adds the marks (a byte per entry of each
// roll call), and the report also the time and desk of each entry's latest mark.
enum class JournalDetail : std::uint8_t { numbers, marks, times };

// Every roll call of a journal, in the order of their numbers. Invariants: the `marks` of
// each call are empty when `detail` is `numbers`, and its `last_marks` unless it is `times`.
struct JournalRecord {
    JournalDetail detail = JournalDetail::marks;
    std::vector<std::size_t> times_for;  // with times, the roll calls whose times are kept; none: all
    std::map<std::size_t, RecordedRollCall> calls;
};

// Adds one line read from the journal, in the file's order. A line that does not fit what
// came before (a mark of a roll call that never started, an entry past its end) is left out.
void add_journal_line(JournalRecord& record, const JournalLine& line);

// The number a roll call started now gets.
std::size_t next_roll_call(const JournalRecord& record);

// The latest roll call on the table of `fingerprint` whose marks at its last line are
// `marks`: the one that a listing with those marks belongs to. Nothing when none is.
const RecordedRollCall* roll_call_of(const JournalRecord& record, std::uint64_t fingerprint,
                                     const std::vector<std::uint8_t>& marks);

// The latest roll call on the table of `fingerprint`; nothing when there is none.
const RecordedRollCall* latest_roll_call_on(const JournalRecord& record, std::uint64_t fingerprint);

// The journal lines that start roll call `number` on `roster`: the start line `start`
// (its time, desk and event set) with the table's fields filled, then a "was" line for
// each entry present in `roster`.
std::string start_lines(JournalLine start, const Roster& roster, std::string_view table_name,
                        std::uint64_t fingerprint);

// The line of `--history` for a roll call: its number, its start and last change, its
// table, entries, desks, marks made, and the totals at its last line.
std::string history_line(const RecordedRollCall& call);

}  // namespace tolvank
