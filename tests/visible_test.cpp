// Control bytes shown as cat -v shows them, and every other byte kept.
#include "core/visible.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvank {
namespace {

using namespace std::string_literals;

TEST(Visible, EachKindOfControlAndWhatStaysAsItIs) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"\x1b]2;owned\x07", "^[]2;owned^G"},                      // a window title
        {"\x1b]52;c;ZWNobyBoaQ==\x07", "^[]52;c;ZWNobyBoaQ==^G"},  // the clipboard
        {"\x1b[?1000h", "^[[?1000h"},                              // mouse reporting
        {"\x1b[6n", "^[[6n"},                                      // a cursor-position request
        {"\x1b[2K", "^[[2K"},                                      // an erased line
        {"\x0e", "^N"},                                            // a character-set switch
        {"a\0b"s, "a^@b"},
        {"\x7f", "^?"},
        {"\x1f", "^_"},
        {"\xc2\x9b"
         "1m",
         "M-BM-^[1m"},  // CSI as a UTF-8 C1 control
        {"\xc2\x80\xc2\x9f", "M-BM-^@M-BM-^_"},
        {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},  // UTF-8 letters and a no-break space stay
        {"\x82\xa0\x93\xfa", "\x82\xa0\x93\xfa"},  // a double-byte name stays
        {"\x9b", "\x9b"},                          // a lone high byte is no UTF-8 control
        {"x\xc2", "x\xc2"},                        // a lead byte at the end stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(visible(c.bytes), c.shown);
        EXPECT_EQ(holds_control(c.bytes), c.bytes != c.shown);
    }
}

// For a terminal, beyond visible(): the bytes an 8-bit terminal takes for C1 controls
// and the controls that reorder a line, each byte as cat -v shows it; letters of every
// kind stay, and so does the rest of the text around a control.
TEST(Visible, OnATerminalAlsoRawC1AndBidirectionalControls) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"\x1b]2;owned\x07", "^[]2;owned^G"},  // what visible() shows, shown the same
        {"\xc2\x9b"
         "1m",
         "M-BM-^[1m"},
        {"\x9b"
         "6n",
         "M-^[6n"},                        // CSI as one 8-bit byte
        {"a\x80z\x9f", "aM-^@zM-^_"},      // the ends of the range
        {"\xa0\xe9\xff", "\xa0\xe9\xff"},  // high bytes that are no control stay
        {"\xe2\x80\xae"
         "evil",
         "M-bM-^@M-.evil"},                                                          // U+202E, right-to-left override
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "M-bM-^@M-*M-bM-^AM-&M-bM-^AM-)"},  // U+202A, U+2066, U+2069
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5"},  // their neighbours stay
        {"\xc5\x91\xc3\x9f", "\xc5\x91\xc3\x9f"},  // continuation bytes 0x91 and 0x9F inside letters stay
        {"\xe2\x80", "\xe2M-^@"},                  // a cut sequence: its 0x80 stands alone
        {"\xed\x9f\xbf\xed\xa0\x80", "\xed\x9f\xbf\xed\xa0M-^@"},  // U+D7FF stays; a surrogate is no UTF-8
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                  // four bytes, two of them in the C1 range
        {"\xc0\x9b", "\xc0M-^["},                                  // an overlong form is no sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(on_terminal(c.bytes), c.shown);
        EXPECT_EQ(holds_terminal_control(c.bytes), c.bytes != c.shown);
    }
}

// The length of each character, so that a highlight never splits one.
TEST(Visible, EachCharacterAndEachTerminalControlHasItsLength) {
    const std::pair<std::string, std::size_t> characters[] = {
        {"a", 1},        {"\x9b", 1}, {"\xc3\xa9", 2}, {"\xe2\x80\xae", 3}, {"\xf0\x9f\x98\x80", 4},
        {"\xe2\x80", 1}, {"\xff", 1},
    };
    for (const auto& [bytes, length] : characters) {
        EXPECT_EQ(character_length(bytes), length) << on_terminal(bytes);
    }
    const std::pair<std::string, std::size_t> controls[] = {
        {"a", 0},        {"\x1b[", 1}, {"\x9b", 1}, {"\xc2\x9b", 2}, {"\xe2\x80\xae!", 3}, {"\xe2\x80\xa9", 0},
        {"\xc3\xa9", 0}, {"", 0},
    };
    for (const auto& [bytes, length] : controls) {
        EXPECT_EQ(terminal_control_length(bytes), length) << on_terminal(bytes);
    }
}

}  // namespace
}  // namespace tolvank
