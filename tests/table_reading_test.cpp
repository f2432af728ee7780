// What a check keeps of a table as it reads it, piece by piece: the same bytes and the
// same state as a reading of one byte at a time, the loader's rules applied to each.
#include "core/table_reading.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/byte_rules.hpp"
#include "core/rules.hpp"

namespace tolvank {
namespace {

// The rules one byte at a time, the slow and literal way.
struct ByteModel {
    // The same state type that keep_piece works on, so the two readings can be compared field by
    // field. Its line_start is an offset into bytes.
    TableReading reading;
    std::string bytes;

    // Called once the feed is in bytes, so a kept line ends with its feed and a dropped line takes
    // its feed away with it.
    void end_line() {
        if (!reading.line_blank) {
            ++reading.lines_with_fields;
            reading.blank_run = 0;
        } else if (++reading.blank_run > kMostBlankLinesKept) {
            // Must run before line_start moves on below: here it still marks where the surplus
            // blank line began.
            bytes.resize(reading.line_start);
            ++reading.blank_dropped;
        }
        reading.line_start = bytes.size();
        reading.line_length = 0;
        reading.line_blank = true;
        reading.line_cut = false;
        // A table with kMaxEntries such lines reads on; one more ends the reading, and the flag is
        // never cleared.
        reading.finished = reading.finished || reading.lines_with_fields > kMaxEntries;
    }

    bool piece(std::string_view piece) {
        const bool first = !reading.started;
        reading.started = true;
        const std::size_t before = bytes.size();
        for (std::size_t at = 0; at < piece.size() && !reading.finished; ++at) {
            const char c = piece[at];
            // Tested before line_cut, so Ctrl-Z ends the reading even behind a NUL in its line.
            // The rest of the piece is kept with it, unexamined.
            if (c == kCtrlZ) {
                bytes.append(piece.substr(at));
                reading.finished = true;
            } else if (c == '\n') {
                bytes += c;
                end_line();
            } else if (!reading.line_cut) {
                // The NUL itself is kept and the line's later bytes are dropped: in a later piece
                // "ab\0cd\n" leaves "ab\0\n", with a line_length of 2.
                bytes += c;
                reading.line_cut = c == '\0';
                if (c != '\0' && c != '\r' && ++reading.line_length > kLongestLine) {
                    reading.finished = true;
                }
                reading.line_blank = reading.line_blank && (c == '\0' || is_table_space(c));
            }
        }
        // The first piece is kept whole, dropped bytes included, while the counts and flags stay
        // as the rules left them. Only line_start must be found again: for "a\0b\nc" the rules
        // give 3, the whole piece 4.
        if (first) {
            bytes.resize(before);
            bytes.append(piece);
            const std::size_t feed = bytes.rfind('\n');
            reading.line_start = feed == std::string::npos ? 0 : feed + 1;
        }
        return !reading.finished;
    }
};

// Feeds both readings the same random pieces of 1 to `largest_piece` bytes and compares them after
// each, so a difference shows at the piece that caused it.
void expect_same_as_the_model(const std::string& table, std::mt19937& random, std::size_t largest_piece) {
    ByteModel model;
    TableReading reading;
    std::string bytes;
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t size = std::min(table.size() - at, 1 + random() % largest_piece);
        const std::string_view piece = std::string_view(table).substr(at, size);
        at += size;
        const bool more = keep_piece(reading, bytes, piece);
        ASSERT_EQ(more, model.piece(piece)) << "at " << at;
        ASSERT_EQ(bytes, model.bytes) << "at " << at;
        ASSERT_EQ(reading.line_start, model.reading.line_start);
        ASSERT_EQ(reading.line_length, model.reading.line_length);
        ASSERT_EQ(reading.line_blank, model.reading.line_blank);
        ASSERT_EQ(reading.line_cut, model.reading.line_cut);
        ASSERT_EQ(reading.lines_with_fields, model.reading.lines_with_fields);
        ASSERT_EQ(reading.blank_run, model.reading.blank_run);
        ASSERT_EQ(reading.blank_dropped, model.reading.blank_dropped);
        // Neither reading is given another piece once it has finished.
        if (!more) {
            break;
        }
    }
}

TEST(TableReading, KeepsWhatTheRulesKeepByteForByteInAnyPieces) {
    // The feed stands twice to make short and blank lines more frequent.
    static const char kBytes[] = {'a', 'b', ' ', '\t', '\r', '\n', '\n', '\0', kCtrlZ, '\v'};
    std::mt19937 random(32);
    for (int round = 0; round < 20000; ++round) {
        std::string table(random() % 60, ' ');
        for (char& c : table) {
            c = kBytes[random() % sizeof kBytes];
            // Ctrl-Z seldom, so that most tables have lines after the first piece.
            c = c == kCtrlZ && random() % 4 != 0 ? 'a' : c;
        }
        SCOPED_TRACE(round);
        expect_same_as_the_model(table, random, 1 + random() % 16);
    }
}

TEST(TableReading, TheBoundsOfTheLongestLineTheBlankLinesAndTheEntries) {
    std::mt19937 random(7);
    std::string cr_in_long_line = "01 A\n" + std::string(kLongestLine - 3, 'x');
    for (std::size_t at = 100; at < cr_in_long_line.size(); at += 4099) {
        cr_in_long_line[at] = '\r';  // not counted
    }
    // Lengths on both sides of the limit. With k carriage returns the third table's long line
    // counts kLongestLine + 3 - k; the fourth's stops at kLongestLine - 2, since its NUL cuts off
    // the rest.
    const std::vector<std::string> tables = {
        "01 A\n" + std::string(kLongestLine, 'x') + "\n02 B\n",
        "01 A\n" + std::string(kLongestLine + 1, 'x') + "\n02 B\n",
        cr_in_long_line + "yyyyyy\n02 B\n",
        "01 A\n" + std::string(kLongestLine - 2, 'x') + std::string(1, '\0') + "zzzz\n",
        "01 A\n" + std::string(kMostBlankLinesKept + 3, '\n') + "02 B\n",
        "01 A\n" + std::string(kMostBlankLinesKept, '\n') + " \t\n\n02 B\n",
    };
    for (const std::string& table : tables) {
        expect_same_as_the_model(table, random, 1 << 16);
    }
    std::string many;
    // Makes kMaxEntries + 2 lines, so one still follows the line that ends the reading.
    for (std::size_t e = 0; e <= kMaxEntries + 1; ++e) {
        many += "1 A\n";
    }
    expect_same_as_the_model(many, random, 1 << 12);
}

}  // namespace
}  // namespace tolvank
