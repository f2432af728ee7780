// The sinks of the standard streams: a terminal's gets every control of what comes from
// outside spelt out, the program's own tabs and line ends kept; a file's the bytes as they are.
#include "console/standard_sinks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tolvank {
namespace {

// What `put` writes to a sink of a scratch file, a terminal's or not.
template <typename Put>
std::string written(bool terminal, Put put) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) {
        return "";
    }
    put(Sink{file, terminal});
    std::rewind(file);
    std::string bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        bytes += static_cast<char>(c);
    }
    std::fclose(file);
    return bytes;
}

TEST(StandardSinks, ATerminalGetsFieldsSpeltOutAndTheirTabsAndLineEndsKept) {
    const std::string table =
        "h01\tT\x1b]2;owned\x07\n"
        "h04\tE\x9b"
        "31m\r\n"
        "\xe2\x80\xae"
        "h06\tPl\xc3\xa4in\n"
        "last\tno line end";
    const auto fields = [&table](const Sink& sink) { put_fields(sink, table); };
    EXPECT_EQ(written(false, fields), table);
    EXPECT_EQ(written(true, fields),
              "h01\tT^[]2;owned^G\nh04\tEM-^[31m^M\nM-bM-^@M-.h06\tPl\xc3\xa4in\nlast\tno line end");
    EXPECT_EQ(written(true, [](const Sink& sink) { put_fields(sink, ""); }), "");
}

TEST(StandardSinks, AWordFromOutsideAsEachSinkTakesIt) {
    const std::string word = "-\x1b[6n\x9b\xe2\x81\xa6x";
    EXPECT_EQ(shown_in(Sink{stdout, false}, word), word);
    EXPECT_EQ(shown_in(Sink{stdout, true}, word), "-^[[6nM-^[M-bM-^AM-&x");
    // Tabs and line ends in a word are its own: shown.
    EXPECT_EQ(shown_in(Sink{stdout, true}, "a\tb\n"), "a^Ib^J");
}

}  // namespace
}  // namespace tolvank
