// The bytes of a table that a check keeps, line by line, as the loader would judge them.
#include "core/table_reading.hpp"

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

}  // namespace

bool keep_piece(TableReading& reading, std::string& bytes, std::string_view piece) {
    const bool first = !reading.started;
    reading.started = true;
    const std::size_t before = bytes.size();
    for (std::size_t at = 0; at < piece.size() && !reading.finished; ++at) {
        if (piece[at] == kCtrlZ) {
            // The loader stops here; what follows in this piece is kept for the check to
            // see what the Ctrl-Z leaves out.
            bytes.append(piece.substr(at));
            reading.finished = true;
            break;
        }
        keep_byte(reading, bytes, piece[at]);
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
