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

}  // namespace
}  // namespace tolvank
