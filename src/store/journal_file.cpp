// The journal on the disk: appended a whole event at a time, so that desks never mix their
// lines, and read back a bounded line at a time, so that a large or damaged one costs
// only its size.
#include "store/journal_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/journal_tail.hpp"
#include "core/rules.hpp"
#include "core/visible.hpp"
#include "store/replacement.hpp"

namespace tolvank {

namespace {

// What must go before the next lines so that they start a line of their own: the header
// in an empty journal, a line feed after a cut line (which then reads as a line whose
// check fails, or whole when only its line feed was lost), nothing otherwise. Looked at
// before every append, since another desk may have cut the last line since the one before.
std::string_view needed_before(const Journal& journal) {
    struct stat status {};
    if (fstat(journal.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return "";
    }
    if (status.st_size == 0) {
        return kJournalHeader;
    }
    char last = '\n';
    const bool cut = journal.read_fd >= 0 && pread(journal.read_fd, &last, 1, status.st_size - 1) == 1 && last != '\n';
    return cut ? "\n" : "";
}

// A line of this desk in its roll call, at this moment.
JournalLine line_of(const Journal& journal, JournalEvent event) {
    assert(journal.roll_call >= 1);
    JournalLine line;
    line.time = local_time_now();
    line.desk = journal.desk;
    line.roll_call = journal.roll_call;
    line.identity = journal.identity;
    line.event = event;
    return line;
}

}  // namespace

Journal open_journal() {
    Journal journal;
    journal.desk = desk_name();
    // Without waiting: a FIFO in its place, with no reader, is a journal that cannot be written.
    journal.fd = open(kJournalName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (journal.fd < 0) {
        journal.failed = true;
        return journal;
    }
    struct stat status {};
    if (fstat(journal.fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // The appending descriptor cannot read: how the file ends is read through a second.
        journal.read_fd = open(kJournalName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    return journal;
}

std::string desk_name() {
    const char* given = std::getenv("TOLVANK_DESK");
    if (given != nullptr && *given != '\0') {
        std::string desk(given);
        for (char& c : desk) {
            if (is_control_byte(static_cast<unsigned char>(c))) {
                c = '_';  // one field of one line, whatever the environment holds
            }
        }
        return desk;
    }
    if (const char* terminal = ttyname(STDIN_FILENO)) {
        const std::string_view name(terminal);
        return std::string(name.starts_with("/dev/") ? name.substr(5) : name);
    }
    return "pid " + std::to_string(getpid());
}

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::array<char, 64> text{};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return "";
    }
    return text.data();
}

off_t journal_length(const Journal& journal) {
    struct stat status {};
    return journal.read_fd >= 0 && fstat(journal.read_fd, &status) == 0 ? status.st_size : -1;
}

off_t lines_since(const Journal& journal, off_t from, void (*take)(void* context, const JournalLine& line),
                  void* context) {
    std::array<char, 65536> piece;  // written before read
    std::string line;
    off_t line_start = from;
    for (ssize_t got = 0;
         journal.read_fd >= 0 && from >= 0 &&
         ((got = pread(journal.read_fd, piece.data(), piece.size(), from)) > 0 || (got < 0 && errno == EINTR));) {
        from += std::max<ssize_t>(got, 0);
        for (std::string_view rest(piece.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0))); !rest.empty();) {
            const std::size_t end = rest.find('\n');
            line.append(rest.substr(0, end));
            if (end == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(end + 1);
            line_start += static_cast<off_t>(line.size() + 1);
            if (const std::optional<JournalLine> parsed = parse_journal_line(line)) {
                take(context, *parsed);
            }
            line.clear();
        }
        if (got > 0 && static_cast<std::size_t>(got) < piece.size()) {
            break;  // the end as it was: what is added from now on, the next call reads
        }
    }
    return line_start;
}

void others_marks_since(const Journal& journal, off_t from, void (*take)(void* context, std::size_t entry),
                        void* context) {
    struct Taker {
        const Journal& journal;
        void (*take)(void* context, std::size_t entry);
        void* context;
    } taker{journal, take, context};
    lines_since(
        journal, from,
        [](void* at, const JournalLine& line) {
            const Taker& t = *static_cast<const Taker*>(at);
            if (sets_a_mark(line.event) && line.identity == t.journal.identity && line.desk != t.journal.desk) {
                t.take(t.context, line.entry);
            }
        },
        &taker);
}

void drop_overtaken_marks(Journal& journal, bool (*still_marked)(void* context, std::size_t entry, std::uint8_t after),
                          void* context) {
    std::string kept;
    std::string_view rest = journal.pending;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        const std::optional<JournalLine> parsed = parse_journal_line(line.substr(0, line.find('\n')));
        if (!parsed || parsed->event != JournalEvent::marked || still_marked(context, parsed->entry, parsed->after)) {
            kept += line;
        }
    }
    journal.pending = std::move(kept);
}

namespace {

// What is told before an append's one write: how many bytes it writes, all of them ending
// with `lines`, so that a start can say where its line will end before it is there.
struct BeforeWrite {
    void (*tell)(const Journal& journal, std::size_t bytes, void* context) = nullptr;
    void* context = nullptr;
};

bool append_lines(Journal& journal, std::string_view lines, const BeforeWrite& before_write) {
    if (journal.fd < 0) {
        assert(journal.failed);  // one that could not be opened holds nothing
        return false;
    }
    journal.pending += lines;
    std::string bytes(needed_before(journal));
    if (journal.needs_header && bytes != kJournalHeader) {
        bytes += kJournalHeader;  // the lines after it have checks, those before none
    }
    const std::size_t before_pending = bytes.size();
    bytes += journal.pending;
    if (before_write.tell != nullptr) {
        before_write.tell(journal, bytes.size(), before_write.context);
    }
    std::size_t written = 0;
    const bool whole = write_all(journal.fd, bytes, &written) && sync_to_disk(journal.fd);
    // What went out is in the file even when the write then stopped or the flush failed:
    // written again, a line would be on record twice. A line cut short is written again
    // after the line feed that ends the cut; one cut only before its line feed is whole then.
    if (whole) {
        journal.pending.clear();
    } else if (written >= before_pending) {
        const std::size_t line_ends = journal.pending.rfind('\n', written - before_pending);
        journal.pending.erase(0, line_ends == std::string::npos ? 0 : line_ends + 1);
    }
    journal.needs_header = journal.needs_header && written < before_pending;
    journal.failed = journal.failed || !whole;
    return whole;
}

}  // namespace

bool append_to_journal(Journal& journal, std::string_view lines) {
    return append_lines(journal, lines, {});
}

bool journal_behind(const Journal& journal) {
    return !journal.pending.empty() || (journal.failed && journal.fd < 0);
}

std::uint64_t random_bits() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool read_whole = fd >= 0 && read(fd, &bits, sizeof bits) == static_cast<ssize_t>(sizeof bits);
    if (fd >= 0) {
        close(fd);
    }
    if (read_whole) {
        return bits;
    }
    // No random source at all: the time to the nanosecond and the process, hashed.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string seed =
        std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec) + "." + std::to_string(getpid());
    return fingerprint_of(std::string_view(seed));
}

namespace {

// The journal `name` opened to be read, `status` its own; -1 when it is missing, cannot be
// read or is no regular file, which no reading takes for a journal.
int open_journal_to_read(const char* name, struct stat& status) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<JournalRecord> read_journal(const char* name, const JournalInterest& interest) {
    struct stat status {};
    const int fd = open_journal_to_read(name, status);
    if (fd < 0) {
        return std::nullopt;
    }
    JournalRecord record;
    record.interest = interest;
    std::array<char, 65536> piece{};
    ssize_t got = 0;
    while ((got = read(fd, piece.data(), piece.size())) > 0 || (got < 0 && errno == EINTR)) {
        add_journal_bytes(record, {piece.data(), got > 0 ? static_cast<std::size_t>(got) : 0});
    }
    finish_journal_bytes(record);
    close(fd);
    if (!record.grown_onto_table.empty()) {
        // Roll calls that began on another table and grew onto this one by additions: read
        // again, keeping them whole from their start.
        JournalInterest grown = interest;
        for (const std::size_t number : record.grown_onto_table) {
            grown.marks_of.push_back(number);
        }
        return read_journal(name, grown);
    }
    return record;
}

namespace {

// The roll call of `identity` read whole: the journal read once for the numbers, then again
// keeping that roll call's marks, or the times of its marks with `with_times`.
std::optional<RecordedRollCall> read_named(const char* name, std::string_view identity, bool with_times) {
    const std::optional<JournalRecord> numbers = read_journal(name);
    const std::size_t number = numbers ? number_named(*numbers, identity) : 0;
    if (number == 0) {
        return std::nullopt;
    }
    JournalInterest this_call;
    (with_times ? this_call.times_of : this_call.marks_of).push_back(number);
    std::optional<JournalRecord> record = read_journal(name, this_call);
    const RecordedRollCall* call = record ? roll_call_named(*record, identity) : nullptr;
    if (call == nullptr) {
        return std::nullopt;
    }
    return std::move(*record->calls[call->number - 1]);
}

}  // namespace

std::optional<RecordedRollCall> read_roll_call_named(const char* name, std::string_view identity) {
    return read_named(name, identity, false);
}

bool last_mark_of(const char* name, std::string_view identity, std::size_t entry, std::string& time,
                  std::string& desk) {
    const std::optional<RecordedRollCall> call = read_named(name, identity, true);
    if (!call) {
        return false;
    }
    const auto mark = call->last_marks.find(entry);
    if (mark == call->last_marks.end()) {
        return false;
    }
    time = mark->second.first;
    desk = mark->second.second;
    return true;
}

std::optional<JournalTail> read_journal_tail(const char* name) {
    struct stat status {};
    const int fd = open_journal_to_read(name, status);
    if (fd < 0) {
        return std::nullopt;
    }
    JournalTail tail;
    // Each piece is read in front of the start of the line that the piece after it began
    // with, so that the lines given are whole; a line longer than any of the program's
    // leaves the tail unsure.
    constexpr std::size_t kPiece = std::size_t{256} * 1024;
    std::string window;
    std::string cut_line;
    for (off_t end = status.st_size; end > 0 && !tail.settled && !tail.unsure;) {
        const off_t from = std::max<off_t>(0, end - static_cast<off_t>(kPiece));
        window.resize(static_cast<std::size_t>(end - from));
        if (pread(fd, window.data(), window.size(), from) != static_cast<ssize_t>(window.size())) {
            tail.unsure = true;  // a read error or a journal cut meanwhile: read whole instead
            break;
        }
        window += cut_line;
        const std::size_t first_line_feed = from == 0 ? std::string::npos : window.find('\n');
        if (from > 0 && first_line_feed == std::string::npos) {
            tail.unsure = window.size() > kLongestJournalLine;
            cut_line.swap(window);  // the whole piece is part of one line
        } else {
            const std::size_t whole = first_line_feed == std::string::npos ? 0 : first_line_feed + 1;
            add_tail_lines(tail, std::string_view(window).substr(whole));
            cut_line.assign(window, 0, whole == 0 ? 0 : whole - 1);
        }
        end = from;
    }
    close(fd);
    return tail;
}

// What the start of a desk needs of the journal: a new roll call or a restore its count
// alone, so that a journal of many roll calls on a large table costs it no memory; a join
// the roll calls on its table; a resume their marks too.
JournalInterest interest_of_start(JournalEvent event, std::uint64_t fingerprint) {
    JournalInterest interest;
    if (event == JournalEvent::joined) {
        interest.calls_on_table = fingerprint;
    } else if (event == JournalEvent::resumed) {
        interest.marks_on_table = fingerprint;
    }
    return interest;
}

// The number and identity of this desk's roll call from the whole journal; true when it
// goes on with one that the journal holds.
bool take_roll_call_from_record(Journal& journal, JournalEvent event, const Roster& roster, std::uint64_t fingerprint) {
    const JournalRecord earlier =
        read_journal(kJournalName, interest_of_start(event, fingerprint)).value_or(JournalRecord{});
    journal.needs_header = earlier.unchecked;
    const LatestStart& running = earlier.latest_start;
    // The roll call this desk goes on with, when it goes on with one: a join, the roll call
    // that runs, named by its start whatever the bytes of this desk's copy of the table and
    // whatever roll calls came before on it; a resume, the latest roll call on the table
    // whose marks the listing has.
    const RecordedRollCall* resumed =
        event == JournalEvent::resumed ? roll_call_of(earlier, fingerprint, roster.marks) : nullptr;
    const bool joins_running =
        event == JournalEvent::joined && running.written != 0 && running.entries == entry_count(roster);
    if (joins_running) {
        journal.roll_call = running.written;
        journal.identity = running.identity;
    } else if (resumed != nullptr) {
        journal.roll_call = resumed->written;
        journal.identity = resumed->identity;
    } else {
        journal.roll_call = next_roll_call(earlier);
        journal.identity = roll_call_identity(random_bits());
    }
    return joins_running || resumed != nullptr;
}

namespace {

// Where the latest start that took a roll call's number of its own ends in the journal, and
// that number, kept beside the journal's bytes in an extended attribute of the file, so
// that the next new roll call finds its number without reading the lines after that start
// (a whole roll call's marks). It is written before the start's line, so that no line ever
// numbers higher than it says; a start that the write then missed leaves it pointing where
// no such line ends, and the journal's end is read instead.
constexpr const char* kLatestStart = "user.tolvank.latest_start";
// The bytes read before a noted start's end: first what holds a start line of a short
// table name, then the longest start line looked at (a table's name in it is a path of
// any length).
constexpr std::size_t kStartLineGlance = 512;
constexpr std::size_t kStartLineWindow = std::size_t{64} * 1024;

std::optional<StartNote> noted_start_of(const Journal& journal) {
    char value[128] = {};
    const ssize_t size = fgetxattr(journal.fd, kLatestStart, value, sizeof value - 1);
    if (size <= 0) {
        return std::nullopt;
    }
    return parse_start_note(std::string_view(value, static_cast<std::size_t>(size)));
}

// The number of the latest start that took one of its own, when the attribute says it and
// the journal has that start's lines ending where it says (its start line, or the last of
// the "was" lines after it); nothing otherwise.
std::optional<std::size_t> latest_start_noted(const Journal& journal) {
    const std::optional<StartNote> noted = noted_start_of(journal);
    struct stat status {};
    if (!noted || journal.read_fd < 0 || fstat(journal.read_fd, &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) < noted->end) {
        return std::nullopt;
    }
    const auto end = static_cast<off_t>(noted->end);
    std::string window;
    off_t from = end;
    std::size_t line_feed = std::string::npos;
    for (const std::size_t span : {kStartLineGlance, kStartLineWindow}) {
        from = std::max<off_t>(0, end - static_cast<off_t>(span));
        window.assign(static_cast<std::size_t>(end - from), '\0');
        if (window.empty() ||
            pread(journal.read_fd, window.data(), window.size(), from) != static_cast<ssize_t>(window.size()) ||
            window.back() != '\n') {
            return std::nullopt;
        }
        window.pop_back();
        line_feed = window.rfind('\n');
        if (line_feed != std::string::npos || from == 0) {
            break;
        }
    }
    if (line_feed == std::string::npos && from > 0) {
        return std::nullopt;  // longer than any start line the program writes
    }
    const std::optional<JournalLine> line =
        parse_journal_line(std::string_view(window).substr(line_feed == std::string::npos ? 0 : line_feed + 1));
    const bool of_a_start = line && (line->event == JournalEvent::started || line->event == JournalEvent::resumed ||
                                     line->event == JournalEvent::joined || line->event == JournalEvent::restored ||
                                     line->event == JournalEvent::was);
    if (!of_a_start || line->roll_call != noted->number || line->identity != noted->identity) {
        return std::nullopt;
    }
    return noted->number;
}

// Appends the lines of a start that takes a number of its own. Before they are written,
// where they will end is noted with the number and identity, when this desk appends alone
// (no other desk's line can come between); otherwise the note is removed.
bool append_start_taking_number(Journal& journal, std::string_view lines, bool alone) {
    const BeforeWrite before_write{
        [](const Journal& at, std::size_t bytes, void* appends_alone) {
            struct stat status {};
            if (!*static_cast<const bool*>(appends_alone) || fstat(at.fd, &status) != 0) {
                fremovexattr(at.fd, kLatestStart);
                return;
            }
            const std::string value =
                start_note_text({static_cast<std::uint64_t>(status.st_size) + bytes, at.roll_call, at.identity});
            if (fsetxattr(at.fd, kLatestStart, value.data(), value.size(), 0) != 0) {
                fremovexattr(at.fd, kLatestStart);  // an older note must not stand
            }
        },
        &alone};
    return append_lines(journal, lines, before_write);
}

}  // namespace

bool start_journal(Journal& journal, JournalEvent event, const char* table_name, const Roster& roster,
                   std::uint64_t fingerprint, std::size_t from) {
    // A roll call of its own needs only its number: the note beside the journal gives it at
    // the cost of one line read, else the journal's end while the journal is as the program
    // writes it, so that a start costs the same beside a long journal as beside none; the
    // journal is read whole otherwise.
    bool goes_on = false;
    const bool own_number = event == JournalEvent::started || event == JournalEvent::restored;
    const std::optional<std::size_t> noted = own_number ? latest_start_noted(journal) : std::nullopt;
    const std::optional<JournalTail> tail =
        own_number && !noted.has_value() ? read_journal_tail(kJournalName) : std::nullopt;
    if (noted.has_value()) {
        journal.roll_call = *noted + 1;
        journal.identity = roll_call_identity(random_bits());
    } else if (tail.has_value() && tail->settled) {
        journal.roll_call = next_roll_call(*tail);
        journal.identity = roll_call_identity(random_bits());
    } else {
        goes_on = take_roll_call_from_record(journal, event, roster, fingerprint);
    }
    JournalLine start = line_of(journal, event);
    start.from = from;
    std::string lines = start_lines(start, roster, table_name, fingerprint);
    if (goes_on) {
        lines.resize(lines.find('\n') + 1);  // its marks are in the journal already
        return append_to_journal(journal, lines);
    }
    return append_start_taking_number(journal, lines, event != JournalEvent::joined);
}

bool journal_mark(Journal& journal, const Roster& roster, std::size_t entry, std::uint8_t before) {
    if (journal.fd < 0) {
        return append_to_journal(journal, {});  // one that could not be opened: nothing to format
    }
    JournalLine line = line_of(journal, JournalEvent::marked);
    line.entry = entry;
    line.id = id_of(roster, entry);
    line.before = before;
    line.after = roster.marks[entry];
    return append_to_journal(journal, format_journal_line(line));
}

bool journal_end(Journal& journal, const Roster& roster) {
    if (journal.fd < 0) {
        return append_to_journal(journal, {});
    }
    JournalLine line = line_of(journal, JournalEvent::ended);
    line.present = static_cast<std::size_t>(count_present(roster));
    line.absent = static_cast<std::size_t>(count_absent(roster));
    return append_to_journal(journal, format_journal_line(line));
}

bool journal_walk_ins(Journal& journal, const char* table_name, const std::vector<WalkIn>& walk_ins) {
    std::string lines;
    for (const WalkIn& walk_in : walk_ins) {
        JournalLine line = line_of(journal, JournalEvent::added);
        line.entry = walk_in.entry;
        line.id = walk_in.id;
        line.table = table_name;
        line.entries = walk_in.entry + 1;
        line.fingerprint = walk_in.fingerprint;
        lines += format_journal_line(line);
    }
    return append_to_journal(journal, lines);
}

bool close_journal(Journal& journal) {
    if (journal.fd >= 0 && close(journal.fd) != 0) {
        journal.failed = true;
    }
    if (journal.read_fd >= 0) {
        close(journal.read_fd);
    }
    journal.fd = -1;
    journal.read_fd = -1;
    return !journal.failed;
}

}  // namespace tolvank
