// A journal read a line at a time for a merge, its damaged lines counted rather than held.
#include "store/journal_merging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace tolvank {

namespace {

// The reading of the bytes so far: the line, whether one too long is being skipped, and
// whether the header allows lines without a check.
struct LineReading {
    void (*take)(void* context, const JournalLine& line);
    void (*skip)(void* context, std::string_view text);
    void* context;
    std::size_t& damaged;
    std::string line;
    bool skipping = false;
    bool unchecked = false;
};

void read_line(LineReading& reading) {
    std::string_view text = reading.line;
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (text == kJournalHeader.substr(0, kJournalHeader.size() - 1)) {
        reading.unchecked = false;
    } else if (text == kUncheckedJournalHeader.substr(0, kUncheckedJournalHeader.size() - 1)) {
        reading.unchecked = true;
    } else if (const std::optional<JournalLine> parsed = parse_journal_line(text, reading.unchecked)) {
        reading.take(reading.context, *parsed);
    } else {
        ++reading.damaged;
        if (reading.skip != nullptr) {
            reading.skip(reading.context, text);
        }
    }
    reading.line.clear();
}

void read_piece(LineReading& reading, std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        if (!reading.skipping && reading.line.size() + part.size() <= kLongestJournalLine) {
            reading.line.append(part);
        } else if (!reading.skipping) {
            reading.skipping = true;
            reading.line.clear();
        }
        if (end == std::string_view::npos) {
            return;
        }
        if (reading.skipping) {
            ++reading.damaged;
            reading.skipping = false;
        } else {
            read_line(reading);
        }
        piece.remove_prefix(end + 1);
    }
}

}  // namespace

bool read_journal_lines(const char* name, void (*take)(void* context, const JournalLine& line),
                        void (*skip)(void* context, std::string_view text), void* context, std::size_t& damaged) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    LineReading reading{take, skip, context, damaged, {}, false, false};
    std::array<char, 65536> piece{};
    ssize_t got = 0;
    while ((got = read(fd, piece.data(), piece.size())) > 0 || (got < 0 && errno == EINTR)) {
        read_piece(reading, {piece.data(), got > 0 ? static_cast<std::size_t>(got) : 0});
    }
    const bool whole = got == 0;
    close(fd);
    if (reading.skipping) {
        ++damaged;
    } else if (!reading.line.empty()) {
        read_line(reading);  // a last line without its line feed: whole when its check says so
    }
    return whole;
}

}  // namespace tolvank
