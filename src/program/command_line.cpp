// The command line read into what it asks for; nothing is opened here.
#include "program/command_line.hpp"

#include <string_view>
#include <vector>

namespace tolvank {

namespace {

using Words = std::span<const char* const>;

// The options that a table may follow.
struct TableOption {
    std::string_view word;
    Command command;
};
constexpr TableOption kTableOptions[] = {
    {"--resume", Command::resume}, {"--join", Command::join},     {"--check", Command::check},
    {"--report", Command::report}, {"--absent", Command::absent},
};

// The options that stand alone.
constexpr TableOption kLoneOptions[] = {
    {"--help", Command::help},     {"-h", Command::help},           {"--version", Command::version},
    {"--status", Command::status}, {"--history", Command::history},
};

bool looks_like_an_option(std::string_view word) {
    return !word.empty() && word.front() == '-';
}

// The table of `[--] [table]` after an option: at most one path, and a word that looks
// like an option only after `--`.
CommandLine with_table(CommandLine line, Words rest) {
    if (!rest.empty() && std::string_view(rest.front()) == "--") {
        rest = rest.subspan(1);
    } else if (!rest.empty() && looks_like_an_option(rest.front())) {
        return {Command::usage_error};
    }
    if (rest.size() > 1) {
        return {Command::usage_error};
    }
    if (!rest.empty()) {
        line.table_name = rest.front();
    }
    return line;
}

// `--import EXPORT [ID-COLUMN NAME-COLUMN...]`: the columns, when given, are an ID column
// and at least one name column.
CommandLine import_line(Words rest) {
    if (rest.empty() || looks_like_an_option(rest.front()) || rest.size() == 2) {
        return {Command::usage_error};
    }
    CommandLine line{Command::import};
    line.export_name = rest.front();
    line.columns = rest.subspan(1);
    return line;
}

}  // namespace

namespace {

bool takes_keys(Command command) {
    return command == Command::roll_call || command == Command::resume || command == Command::join;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    // --scan, first or after --resume or --join, is a way of taking the keys of those three.
    for (int at = 1; at <= 2 && at < argc; ++at) {
        if (std::string_view(argv[at]) != "--scan" || (at == 2 && std::string_view(argv[1]) == "--")) {
            continue;
        }
        std::vector<const char*> without(argv, argv + argc);
        without.erase(without.begin() + at);
        CommandLine line = parse_command_line(argc - 1, without.data());
        if (!takes_keys(line.command) || line.scan || (at == 2 && line.command == Command::roll_call)) {
            return {Command::usage_error};
        }
        line.scan = true;  // the table's name is one of argv's words still: `without` only held them
        return line;
    }
    const Words arguments(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    if (arguments.empty()) {
        return {};
    }
    const std::string_view first = arguments.front();
    const Words rest = arguments.subspan(1);
    for (const TableOption& option : kLoneOptions) {
        if (first == option.word) {
            return {rest.empty() ? option.command : Command::usage_error};
        }
    }
    if (first == "--restore") {
        if (rest.empty() || looks_like_an_option(rest.front())) {
            return {Command::usage_error};
        }
        CommandLine line{Command::restore};
        line.restore_number = rest.front();
        return with_table(line, rest.subspan(1));
    }
    if (first == "--import") {
        return import_line(rest);
    }
    if (first == "--add") {
        // The ID and the name are words of the table, whatever they start with.
        if (rest.size() < 2) {
            return {Command::usage_error};
        }
        CommandLine line{Command::add};
        line.add_id = rest[0];
        line.add_name = rest[1];
        return with_table(line, rest.subspan(2));
    }
    if (first == "--check" && !rest.empty() && std::string_view(rest.front()) == "--all") {
        CommandLine line{Command::check};
        line.every_finding = true;
        return with_table(line, rest.subspan(1));
    }
    for (const TableOption& option : kTableOptions) {
        if (first == option.word) {
            return with_table({option.command}, rest);
        }
    }
    return with_table({Command::roll_call}, arguments);
}

}  // namespace tolvank
