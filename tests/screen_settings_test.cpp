// How a run is shown, from its streams and its environment, and the table as a word of
// the command line that a hint gives.
#include <gtest/gtest.h>

#include "console/surroundings.hpp"

namespace tolvank {
namespace {

// Each row sets up one set of streams and variables, runs it through display_for and compares the
// five switches it returns. The rows show two groups: shows_controls, highlights and erases go
// when the output is no terminal, hints and key_hints when the messages are not.
TEST(ScreenFor, EachAdditionOnlyWhereAPersonReadsAndAsTheEnvironmentSays) {
    struct Case {
        const char* what;
        Surroundings around;
        Display screen;
    };
    const Surroundings all{
        .keys_from_terminal = true, .output_to_terminal = true, .messages_to_terminal = true, .term = "xterm-256color"};
    // Changes a copy of `all`, so a row differs from the full terminal in one field alone and no
    // row affects another.
    const auto with = [&](auto change) {
        Surroundings around = all;
        change(around);
        return around;
    };
    const Display everything{
        .shows_controls = true, .highlights = true, .erases = true, .hints = true, .key_hints = true};
    // The close pairs mark the borders: NO_COLOR takes the highlights but leaves erases, while a
    // dumb or unset TERM takes both and leaves shows_controls. An empty NO_COLOR counts as unset,
    // and only the exact value "0" turns hints off, so "00" keeps them.
    const Case cases[] = {
        {"a terminal for all three", all, everything},
        {"nothing a terminal", {.term = "xterm"}, {}},
        {"output to a file",
         with([](Surroundings& a) { a.output_to_terminal = false; }),
         {.hints = true, .key_hints = true}},
        {"messages to a file",
         with([](Surroundings& a) { a.messages_to_terminal = false; }),
         {.shows_controls = true, .highlights = true, .erases = true}},
        {"keys from a file",
         with([](Surroundings& a) { a.keys_from_terminal = false; }),
         {.shows_controls = true, .highlights = true, .erases = true, .hints = true}},
        {"NO_COLOR set: no colour, but codes still",
         with([](Surroundings& a) { a.no_color = "1"; }),
         {.shows_controls = true, .erases = true, .hints = true, .key_hints = true}},
        {"NO_COLOR empty", with([](Surroundings& a) { a.no_color = ""; }), everything},
        {"TERM=dumb",
         with([](Surroundings& a) { a.term = "dumb"; }),
         {.shows_controls = true, .hints = true, .key_hints = true}},
        {"TERM unset",
         with([](Surroundings& a) { a.term = nullptr; }),
         {.shows_controls = true, .hints = true, .key_hints = true}},
        {"TOLVANK_HINTS=0",
         with([](Surroundings& a) { a.hints = "0"; }),
         {.shows_controls = true, .highlights = true, .erases = true}},
        {"TOLVANK_HINTS=1", with([](Surroundings& a) { a.hints = "1"; }), everything},
        {"TOLVANK_HINTS=00", with([](Surroundings& a) { a.hints = "00"; }), everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared field by field, so that a failure names the switch that differs; a field added
        // to Display goes unchecked until it has a line here.
        const Display screen = display_for(c.around);
        EXPECT_EQ(screen.shows_controls, c.screen.shows_controls);
        EXPECT_EQ(screen.highlights, c.screen.highlights);
        EXPECT_EQ(screen.erases, c.screen.erases);
        EXPECT_EQ(screen.hints, c.screen.hints);
        EXPECT_EQ(screen.key_hints, c.screen.key_hints);
    }
}

TEST(TableArgument, AWordAShellTakesAsItIs) {
    // A quote inside the name closes the quoted word, stands escaped, and opens it again: it's.tbl
    // becomes 'it'\''s.tbl'. A leading dash needs "--" before it, since quoting alone would still
    // let it be read as an option, and the empty name needs '' to remain a word at all.
    const std::pair<const char*, const char*> cases[] = {
        {"t.tbl", "t.tbl"},
        {"dir/class_3-B+x@y:z%,=.tbl", "dir/class_3-B+x@y:z%,=.tbl"},
        {"my class.tbl", "'my class.tbl'"},
        {"it's.tbl", "'it'\\''s.tbl'"},
        {"$HOME*.tbl", "'$HOME*.tbl'"},
        {"-x.tbl", "-- -x.tbl"},
        {"-my x", "-- '-my x'"},
        {"", "''"},
        {"\xc3\x85sa.tbl", "'\xc3\x85sa.tbl'"},
    };
    for (const auto& [name, argument] : cases) {
        EXPECT_EQ(table_argument(name), argument) << name;
    }
}

}  // namespace
}  // namespace tolvank
