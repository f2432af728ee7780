#include <gtest/gtest.h>

#include "roster/search.hpp"

namespace tolvank {
namespace {

TEST(IdContains, FindsTheTextAnywhereIgnoringAsciiCase) {
    struct Case {
        std::string_view id;
        std::string_view text;
        bool found;
    };
    const Case cases[] = {
        {"3A01", "", true},  // the empty text is in every ID
        {"3A01", "3A01", true},
        {"3A01", "3a", true},     // lower-case text, upper-case ID
        {"x3b7", "X3B", true},    // and the other way round
        {"ABC123", "C12", true},  // in the middle
        {"ABC123", "23", true},   // at the end
        {"ABC", "ABCD", false},   // longer than the ID
        {"ABC", "AC", false},
        {"AAB", "AB", true},  // a partial match before the real one
        {"\x82"
         "a",
         "\x82"
         "A",
         true},                   // the second byte of a double-byte character folds too
        {"\xE0", "\xC0", false},  // no folding above ASCII
        {"@", "`", false},        // only a to z fold: '`' is 0x60, '@' 0x40
        {"[", "{", false},
        {"A", "a", true},
        {"", "A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(id_contains(c.id, c.text), c.found) << "id '" << c.id << "' text '" << c.text << "'";
    }
}

}  // namespace
}  // namespace tolvank
