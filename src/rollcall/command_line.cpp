// The command line read into what it asks for; nothing is opened here.
#include "rollcall/command_line.hpp"

#include <span>
#include <string_view>

namespace tolvank {

namespace {

bool is_option(std::string_view word) {
    return word == "--help" || word == "-h" || word == "--version" || word == "--resume" || word == "--check";
}

// The table of `tolvank [option] [--] [table]` after the option: at most one path.
CommandLine with_table(Command command, std::span<const char* const> rest) {
    // The `--` is dropped before the option test, so `--resume -- --check` resumes a table named
    // "--check", while `--resume --check` is a usage error.
    if (!rest.empty() && std::string_view(rest.front()) == "--") {
        rest = rest.subspan(1);
    } else if (!rest.empty() && is_option(rest.front())) {
        return {Command::usage_error};
    }
    if (rest.size() > 1) {
        return {Command::usage_error};
    }
    CommandLine line{command};
    // With no path left, as after `--resume` or `--resume --`, the default table name stays. A
    // given name is kept as a pointer into argv, not copied.
    if (!rest.empty()) {
        line.table_name = rest.front();
    }
    return line;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    // With argc at 0 or 1 the span is empty, so a negative count is never turned into a huge size.
    const std::span<const char* const> arguments(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    if (arguments.empty()) {
        return {};
    }
    const std::string_view first = arguments.front();
    if (first == "--help" || first == "-h" || first == "--version") {
        const Command command = first == "--version" ? Command::version : Command::help;
        return {arguments.size() == 1 ? command : Command::usage_error};
    }
    if (first == "--resume" || first == "--check") {
        return with_table(first == "--resume" ? Command::resume : Command::check, arguments.subspan(1));
    }
    if (first == "--") {
        // The `--` is passed on for with_table to strip: `tolvank -- --help` names a table
        // "--help".
        return with_table(Command::roll_call, arguments);
    }
    // An unknown word such as `--foo` is taken as a path here, but two arguments such as `table
    // --check` are a usage error.
    return arguments.size() == 1 ? CommandLine{Command::roll_call, arguments.front()}
                                 : CommandLine{Command::usage_error};
}

}  // namespace tolvank
