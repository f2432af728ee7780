// The journal on the disk: appended a whole event at a time, so that desks never mix their
// lines, and read back a bounded line at a time, so that a large or damaged one costs
// only its size.
#include "store/journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/rules.hpp"
#include "core/visible.hpp"
#include "store/replacement.hpp"

namespace tolvank {

namespace {

// True when the journal open on `fd` holds bytes and its last is not a line feed: a crash
// cut its last line. The descriptor only appends, so the byte is read through a second one.
bool ends_in_a_cut_line(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return false;
    }
    const int reader = open(kJournalName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    char last = '\n';
    const bool cut = reader >= 0 && pread(reader, &last, 1, status.st_size - 1) == 1 && last != '\n';
    if (reader >= 0) {
        close(reader);
    }
    return cut;
}

bool is_empty(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// A line of this desk in its roll call, at this moment.
JournalLine line_of(const Journal& journal, JournalEvent event) {
    assert(journal.roll_call >= 1);
    JournalLine line;
    line.time = local_time_now();
    line.desk = journal.desk;
    line.roll_call = journal.roll_call;
    line.event = event;
    return line;
}

// Adds the complete lines of `piece` to `record`, keeping a line cut by the piece's end in
// `line`; `skipping` while a line too long to be the program's runs on.
void add_lines(JournalRecord& record, std::string_view piece, std::string& line, bool& skipping) {
    while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        if (!skipping && line.size() + part.size() <= kLongestJournalLine) {
            line.append(part);
        } else {
            skipping = true;
            line.clear();
        }
        if (end == std::string_view::npos) {
            return;
        }
        if (!skipping) {
            if (const std::optional<JournalLine> parsed = parse_journal_line(line)) {
                add_journal_line(record, *parsed);
            }
        }
        line.clear();
        skipping = false;
        piece.remove_prefix(end + 1);
    }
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
    journal.needs_line_end = ends_in_a_cut_line(journal.fd);
    journal.needs_header = is_empty(journal.fd);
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

bool append_to_journal(Journal& journal, std::string_view lines) {
    if (journal.failed || journal.fd < 0) {
        return !journal.failed;
    }
    std::string bytes;
    if (journal.needs_line_end || journal.needs_header) {
        // The tab gives the cut line a column too many, so that it never reads as a whole one.
        bytes = journal.needs_line_end ? "\t\n" : kJournalHeader;
        bytes += lines;
        lines = bytes;
    }
    if (write_all(journal.fd, lines) && sync_to_disk(journal.fd)) {
        journal.needs_line_end = false;
        journal.needs_header = false;
        return true;
    }
    journal.failed = true;
    return false;
}

std::optional<JournalRecord> read_journal(const char* name, JournalDetail detail,
                                          const std::vector<std::size_t>& times_for) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return std::nullopt;
    }
    JournalRecord record;
    record.detail = detail;
    record.times_for = times_for;
    std::string line;
    bool skipping = false;
    std::array<char, 65536> piece{};
    ssize_t got = 0;
    while ((got = read(fd, piece.data(), piece.size())) > 0 || (got < 0 && errno == EINTR)) {
        add_lines(record, {piece.data(), got > 0 ? static_cast<std::size_t>(got) : 0}, line, skipping);
    }
    close(fd);
    return record;
}

std::uint64_t fingerprint_of_file(int fd) {
    Fingerprint fingerprint;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return fingerprint_of(fingerprint);  // a pipe's bytes went to the loader alone
    }
    std::array<char, 65536> piece{};
    off_t at = 0;
    ssize_t got = 0;
    while (at < status.st_size &&
           ((got = pread(fd, piece.data(), piece.size(), at)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) {
            add_to_fingerprint(fingerprint, {piece.data(), static_cast<std::size_t>(got)});
            at += got;
        }
    }
    return fingerprint_of(fingerprint);
}

bool start_journal(Journal& journal, JournalEvent event, const char* table_name, const Roster& roster,
                   std::uint64_t fingerprint, std::size_t from) {
    // A new roll call or a restore needs only the numbers taken: a journal of many roll
    // calls on a large table costs it no memory.
    const bool numbers_only = event == JournalEvent::started || event == JournalEvent::restored;
    const JournalRecord earlier =
        read_journal(kJournalName, numbers_only ? JournalDetail::numbers : JournalDetail::marks)
            .value_or(JournalRecord{});
    // Other desks may be marking while a desk joins, so its roll call is the latest on the
    // table whatever its marks; a resume's must have the listing's marks.
    const RecordedRollCall* call = nullptr;
    if (event == JournalEvent::joined) {
        call = latest_roll_call_on(earlier, fingerprint);
    } else if (event == JournalEvent::resumed) {
        call = roll_call_of(earlier, fingerprint, roster.marks);
    }
    journal.roll_call = call != nullptr ? call->number : next_roll_call(earlier);
    JournalLine start = line_of(journal, event);
    start.from = from;
    std::string lines = start_lines(start, roster, table_name, fingerprint);
    if (call != nullptr) {
        lines.resize(lines.find('\n') + 1);  // its marks are in the journal already
    }
    return append_to_journal(journal, lines);
}

bool journal_mark(Journal& journal, const Roster& roster, std::size_t entry, std::uint8_t before) {
    if (journal.fd < 0) {
        return !journal.failed;  // none, or one that could not be opened: nothing to format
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
        return !journal.failed;
    }
    JournalLine line = line_of(journal, JournalEvent::ended);
    line.present = static_cast<std::size_t>(count_present(roster));
    line.absent = static_cast<std::size_t>(count_absent(roster));
    return append_to_journal(journal, format_journal_line(line));
}

bool close_journal(Journal& journal) {
    if (journal.fd >= 0 && close(journal.fd) != 0) {
        journal.failed = true;
    }
    journal.fd = -1;
    return !journal.failed;
}

}  // namespace tolvank
