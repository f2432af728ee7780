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

// Any word that is an option somewhere on a command line.
bool is_an_option(std::string_view word) {
    for (const auto& options :
         {std::span<const TableOption>(kTableOptions), std::span<const TableOption>(kLoneOptions)}) {
        for (const TableOption& option : options) {
            if (word == option.word) {
                return true;
            }
        }
    }
    return word == "--restore" || word == "--import" || word == "--all" || word == "--scan" || word == "--add" ||
           word == "--merge" || word == "--pad" || word == "--workbook" || word == "--";
}

CommandLine mistaken(Mistake mistake, const char* word = nullptr) {
    CommandLine line{Command::usage_error};
    line.mistake = mistake;
    line.mistaken_word = word;
    return line;
}

// `word`, where an option or a table was due and only a table may stand.
CommandLine option_in_place_of_table(const char* word) {
    return mistaken(is_an_option(word) ? Mistake::misplaced_option : Mistake::unknown_option, word);
}

// The table of `[--] [table]` after an option: at most one path, and a word that looks
// like an option only after `--`.
CommandLine with_table(CommandLine line, Words rest) {
    if (!rest.empty() && std::string_view(rest.front()) == "--") {
        rest = rest.subspan(1);
    } else if (!rest.empty() && looks_like_an_option(rest.front())) {
        return option_in_place_of_table(rest.front());
    }
    if (rest.size() > 1) {
        return looks_like_an_option(rest[1]) ? option_in_place_of_table(rest[1])
                                             : mistaken(Mistake::extra_word, rest[1]);
    }
    if (!rest.empty()) {
        line.table_name = rest.front();
    }
    return line;
}

// `OPTION VALUE [--] [table]`: the value, which may not look like an option, kept in the
// field `value` of the line.
CommandLine with_value_and_table(CommandLine line, const char* CommandLine::*value, Words rest, Mistake missing) {
    if (rest.empty() || looks_like_an_option(rest.front())) {
        return mistaken(missing);
    }
    line.*value = rest.front();
    return with_table(line, rest.subspan(1));
}

// `--import [--pad] EXPORT [ID-COLUMN NAME-COLUMN...]`: the columns, when given, are an
// ID column and at least one name column. An EXPORT of `-` alone is standard input.
CommandLine import_line(Words rest) {
    const bool pad = !rest.empty() && std::string_view(rest.front()) == "--pad";
    rest = pad ? rest.subspan(1) : rest;
    if (rest.empty()) {
        return mistaken(Mistake::no_export);
    }
    if (looks_like_an_option(rest.front()) && std::string_view(rest.front()) != "-") {
        return option_in_place_of_table(rest.front());
    }
    if (rest.size() == 2) {
        return mistaken(Mistake::no_name_column, rest[1]);
    }
    CommandLine line{Command::import};
    line.pad_ids = pad;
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
        if (line.command == Command::usage_error) {
            return line;  // the rest's own mistake
        }
        if (!takes_keys(line.command) || line.scan || (at == 2 && line.command == Command::roll_call)) {
            return mistaken(Mistake::misplaced_option, argv[at]);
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
            return rest.empty() ? CommandLine{option.command} : mistaken(Mistake::extra_word, rest.front());
        }
    }
    if (first == "--restore") {
        return with_value_and_table({Command::restore}, &CommandLine::restore_number, rest, Mistake::no_number);
    }
    if (first == "--workbook") {
        return with_value_and_table({Command::workbook}, &CommandLine::workbook_name, rest, Mistake::no_workbook);
    }
    if (first == "--merge") {
        if (rest.empty() || looks_like_an_option(rest.front())) {
            return mistaken(Mistake::no_journal);
        }
        CommandLine line{Command::merge};
        line.merge_journal = rest.front();
        return with_table(line, rest.subspan(1));
    }
    if (first == "--import") {
        return import_line(rest);
    }
    if (first == "--add") {
        // The ID and the name are words of the table, whatever they start with.
        if (rest.size() < 2) {
            return rest.empty() ? mistaken(Mistake::no_walk_in) : mistaken(Mistake::no_walk_in_name, rest[0]);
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
