// The bytes of a table that a check keeps, line by line, as the loader would judge them.
#include "core/table_reading.hpp"

#include <algorithm>

#include "core/byte_rules.hpp"
#include "core/rules.hpp"

namespace tolvank {

namespace {

// The line ends at a line feed just kept: counted, or dropped when it is a blank one
// past the bound.
void end_line(TableReading& reading, std::string& bytes) {
    if (!reading.line_blank) {
        ++reading.lines_with_fields;
        reading.blank_run = 0;
    } else if (++reading.blank_run > kMostBlankLinesKept) {
        bytes.resize(reading.line_start);
        ++reading.blank_dropped;
    }
    reading.line_start = bytes.size();
    reading.line_length = 0;
    reading.line_blank = true;
    reading.line_cut = false;
    if (reading.lines_with_fields > kMaxEntries) {
        reading.finished = true;  // the loader gives up at this line: it holds one entry too many, or one field
    }
}

void keep_byte(TableReading& reading, std::string& bytes, char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
        bytes += c;
        end_line(reading, bytes);
        return;
    }
    if (reading.line_cut) {
        return;
    }
    bytes += c;
    if (byte == 0) {
        reading.line_cut = true;  // nothing after a zero byte on its line is looked at
    } else if (byte != '\r' && ++reading.line_length > kLongestLine) {
        reading.finished = true;  // the loader gives up at a line past the longest
    }
    reading.line_blank = reading.line_blank && (byte == 0 || is_table_space(c));
}

// Keeps `text`, a part of one line with no line feed in it, at most up to its zero byte,
// whole: appended once, its bytes other than CR and the zero byte counted, its blankness
// looked at until the first field byte. One byte at a time only for the part that makes
// the line the longest one past the loader's bound, which it rarely is.
void keep_line_part(TableReading& reading, std::string& bytes, std::string_view text) {
    if (reading.line_cut || text.empty()) {
        return;
    }
    const std::size_t zero = text.find('\0');
    const std::string_view kept = text.substr(0, zero == std::string_view::npos ? text.size() : zero + 1);
    const std::size_t counted = kept.size() - (zero == std::string_view::npos ? 0 : 1) -
                                static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\r'));
    if (reading.line_length + counted > kLongestLine) {
        for (std::size_t at = 0; at < kept.size() && !reading.finished; ++at) {
            keep_byte(reading, bytes, kept[at]);
        }
        return;
    }
    bytes.append(kept);
    reading.line_length += counted;
    reading.line_blank = reading.line_blank &&
                         std::all_of(kept.begin(), kept.end(), [](char c) { return c == '\0' || is_table_space(c); });
    reading.line_cut = zero != std::string_view::npos;
}

// Keeps a piece without a zero byte, a CR or a Ctrl-Z, on a line not cut before it, as it
// is, with one append, its lines only counted: most pieces of most tables. Returns false,
// having changed nothing, for any other piece and for one that meets a bound, which the
// reading line part by line part handles.
bool keep_plain_piece(TableReading& reading, std::string& bytes, std::string_view piece) {
    if (reading.line_cut || piece.find('\0') != std::string_view::npos || piece.find('\r') != std::string_view::npos ||
        piece.find(kCtrlZ) != std::string_view::npos) {
        return false;
    }
    TableReading counted = reading;  // kept only when no bound is met
    std::size_t after_last_feed = 0;
    for (std::size_t at = 0; at < piece.size();) {
        const std::size_t feed = std::min(piece.find('\n', at), piece.size());
        const std::string_view part = piece.substr(at, feed - at);
        counted.line_length += part.size();
        counted.line_blank = counted.line_blank && std::all_of(part.begin(), part.end(), is_table_space);
        if (counted.line_length > kLongestLine) {
            return false;
        }
        if (feed == piece.size()) {
            break;
        }
        if (!counted.line_blank) {
            ++counted.lines_with_fields;
            counted.blank_run = 0;
        } else if (++counted.blank_run > kMostBlankLinesKept) {
            return false;
        }
        if (counted.lines_with_fields > kMaxEntries) {
            return false;
        }
        counted.line_length = 0;
        counted.line_blank = true;
        at = feed + 1;
        after_last_feed = at;
    }
    if (after_last_feed > 0) {
        counted.line_start = bytes.size() + after_last_feed;
    }
    bytes.append(piece);
    reading = counted;
    return true;
}

}  // namespace

bool keep_piece(TableReading& reading, std::string& bytes, std::string_view piece) {
    const bool first = !reading.started;
    reading.started = true;
    if (!reading.finished && keep_plain_piece(reading, bytes, piece)) {
        return true;
    }
    const std::size_t before = bytes.size();
    // The loader stops at a Ctrl-Z; what follows it in this piece is kept for the check to
    // see what it leaves out.
    const std::size_t ctrl_z = std::min(piece.find(kCtrlZ), piece.size());
    std::size_t at = 0;
    while (at < ctrl_z && !reading.finished) {
        const std::size_t line_feed = std::min(piece.find('\n', at), ctrl_z);
        keep_line_part(reading, bytes, piece.substr(at, line_feed - at));
        at = line_feed;
        if (at < ctrl_z && !reading.finished) {
            bytes += '\n';
            end_line(reading, bytes);
            ++at;
        }
    }
    if (at == ctrl_z && ctrl_z < piece.size() && !reading.finished) {
        bytes.append(piece.substr(ctrl_z));
        reading.finished = true;
    }
    if (first) {
        bytes.resize(before);
        bytes.append(piece);
        const std::size_t last_line_feed = bytes.rfind('\n');
        reading.line_start = last_line_feed == std::string::npos ? 0 : last_line_feed + 1;
    }
    return !reading.finished;
}

}  // namespace tolvank
