// The command line: which words are options, where the table's path comes from, and
// every shape that is a usage error.
#include "rollcall/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvank {

// Failures name the command; found by argument-dependent lookup, so beside Command.
static const char* name_of(Command command) {
    switch (command) {
        case Command::roll_call: return "roll_call";
        case Command::resume: return "resume";
        case Command::check: return "check";
        case Command::help: return "help";
        case Command::version: return "version";
        case Command::usage_error: return "usage_error";
    }
    return "?";
}

static void PrintTo(Command command, std::ostream* out) {
    *out << name_of(command);
}

namespace {

// `argv` with the program's name before `args` and the null pointer after them, as exec gives it.
CommandLine parse(const std::vector<const char*>& args) {
    std::vector<const char*> argv{"tolvank"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(CommandLine, EachShapeOfTheArguments) {
    struct Case {
        std::vector<const char*> args;
        Command command;
        const char* table;  // the table the command works on; nullptr where it uses none
    };
    const Case cases[] = {
        {{}, Command::roll_call, "tolvank.tbl"},
        {{"class.tbl"}, Command::roll_call, "class.tbl"},
        {{"--resume", "class.tbl"}, Command::resume, "class.tbl"},
        {{"--resume"}, Command::resume, "tolvank.tbl"},
        {{"--check", "class.tbl"}, Command::check, "class.tbl"},
        {{"--check"}, Command::check, "tolvank.tbl"},
        {{"--help"}, Command::help, nullptr},
        {{"-h"}, Command::help, nullptr},
        {{"--version"}, Command::version, nullptr},
        {{"--help", "class.tbl"}, Command::usage_error, nullptr},
        {{"-h", "--version"}, Command::usage_error, nullptr},
        {{"--version", "class.tbl"}, Command::usage_error, nullptr},
        {{"a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        {{"--check", "a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        // After --, any word is the table's path, and there is still only one.
        {{"--", "-x"}, Command::roll_call, "-x"},
        {{"--", "--help"}, Command::roll_call, "--help"},
        {{"--"}, Command::roll_call, "tolvank.tbl"},
        {{"--", "a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        {{"--resume", "--", "--odd"}, Command::resume, "--odd"},
        {{"--check", "--", "--"}, Command::check, "--"},
        {{"--resume", "--"}, Command::resume, "tolvank.tbl"},
        // Only the listed words are options, and only before the table.
        {{"-x"}, Command::roll_call, "-x"},
        {{"--odd"}, Command::roll_call, "--odd"},
        {{"--resume", "--check"}, Command::usage_error, nullptr},
        {{"--check", "--resume", "class.tbl"}, Command::usage_error, nullptr},
        {{"--resume", "-h"}, Command::usage_error, nullptr},
        {{"class.tbl", "--help"}, Command::usage_error, nullptr},
        {{"class.tbl", "--"}, Command::usage_error, nullptr},
        {{"--resume", "class.tbl", "--check"}, Command::usage_error, nullptr},
        {{""}, Command::roll_call, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* arg : c.args) {
            shown += std::string(" [") + arg + "]";
        }
        SCOPED_TRACE("tolvank" + shown);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, c.command);
        if (c.table != nullptr) {
            EXPECT_STREQ(line.table_name, c.table);
        }
    }
}

// exec may start a program with no arguments at all, not even its name.
TEST(CommandLine, NoArgumentsAtAllIsANewRollCallOnTheDefaultTable) {
    const char* const argv[] = {nullptr};
    const CommandLine line = parse_command_line(0, argv);
    EXPECT_EQ(line.command, Command::roll_call);
    EXPECT_STREQ(line.table_name, "tolvank.tbl");
}

}  // namespace
}  // namespace tolvank
