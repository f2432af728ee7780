/*
 * Checks append_dos_text on streams made from byte strings: it must drop carriage returns, end at
 * a Ctrl-Z and add at most one piece to the vector per call. Its result drives the caller's loop:
 * true means call again, false means the text has ended, by end of file, Ctrl-Z or read error.
 * False does not tell these three apart, so ferror is asked as well.
 */
#include "roster/dos_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;

// One call is expected to take 64 KiB, 65536 bytes; the cases that put a CR LF or a Ctrl-Z at the
// edge of a piece rest on this number.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// The text of `bytes` as append_dos_text gives it, taken piece by piece to the end.
std::string dos_text_of(std::string_view bytes) {
    std::FILE* file = testing::stream_of(bytes);
    std::vector<char> text;
    while (append_dos_text(file, text)) {
    }
    EXPECT_EQ(std::ferror(file), 0);
    std::fclose(file);
    return {text.begin(), text.end()};
}

TEST(AppendDosText, DropsCarriageReturnsAndEndsAtCtrlZ) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // Less its first byte it is 65535 long, so a CR after it fills the piece and the LF opens the
    // next one.
    const std::string piece(kPiece, 'x');
    const Case cases[] = {
        {"CR LF line ends", "A1 Ann\r\nB2 Bob\r\n", "A1 Ann\nB2 Bob\n"},
        {"a CR anywhere is dropped", "A\r1 Ann\rie\n\r", "A1 Annie\n"},
        {"Ctrl-Z ends the file mid-line",
         "A1 Ann\nB2 Bob\x1A"
         "C\n3 Cid\n",
         "A1 Ann\nB2 Bob"},
        {"nothing after Ctrl-Z is read",
         "A1 Ann\n\x1A"
         "x\n\nC3\n",
         "A1 Ann\n"},
        {"an empty file", "", ""},
        {"every other byte passes unchanged", "\0\x01\x7F\x80\xFF\t\v\f\n"s, "\0\x01\x7F\x80\xFF\t\v\f\n"s},
        {"a CR LF split between two pieces", piece.substr(1) + "\r\ny", piece.substr(1) + "\ny"},
        {"a Ctrl-Z in a later piece", piece + "ab\x1A" + "cd", piece + "ab"},
        {"exactly one piece", piece, piece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dos_text_of(c.bytes), c.text);
    }
}

TEST(AppendDosText, AppendsAtMostOnePieceAtATimeAfterWhatIsThere) {
    std::FILE* file = testing::stream_of(std::string(2 * kPiece + 100, 'x'));
    std::vector<char> text{'k'};
    EXPECT_TRUE(append_dos_text(file, text));
    EXPECT_EQ(text.size(), 1 + kPiece);
    EXPECT_EQ(text.front(), 'k');
    EXPECT_TRUE(append_dos_text(file, text));
    EXPECT_EQ(text.size(), 1 + 2 * kPiece);
    EXPECT_FALSE(append_dos_text(file, text)) << "the end of the file";
    EXPECT_EQ(text.size(), 1 + 2 * kPiece + 100);
    std::fclose(file);

    // 65535 x's and the Ctrl-Z make exactly one full piece, so a full read alone must not give
    // true, and none of the y's may reach the text.
    file = testing::stream_of(std::string(kPiece - 1, 'x') + "\x1A" + std::string(kPiece, 'y'));
    text.clear();
    EXPECT_FALSE(append_dos_text(file, text)) << "a Ctrl-Z is the end, though the piece was full";
    EXPECT_EQ(text.size(), kPiece - 1);
    std::fclose(file);
}

TEST(AppendDosText, EndsAtAReadErrorThatTheStreamReports) {
    std::FILE* directory = std::fopen("/", "rb");  // opens, but every read fails
    ASSERT_NE(directory, nullptr);
    std::vector<char> text;
    EXPECT_FALSE(append_dos_text(directory, text));
    EXPECT_NE(std::ferror(directory), 0);
    EXPECT_TRUE(text.empty());
    std::fclose(directory);
}

}  // namespace
}  // namespace tolvank
