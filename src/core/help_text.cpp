// --help's text, its exit statuses made from the list the manual page is held to.
#include "core/help_text.hpp"

#include <string>

#include "core/texts.hpp"

namespace tolvank {

std::string wrapped(std::string_view text, std::string_view first, std::string_view rest) {
    std::string lines(first);
    std::size_t line_start = 0;
    bool first_word = true;
    while (!text.empty()) {
        // Runs of spaces and spaces at either end give empty words, which are passed over, so that
        // words are parted by one space or one line break.
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        if (word.empty()) {
            continue;
        }
        // The 1 is the space before the word: a line of 70 bytes still takes a word of 8 (70 + 1 +
        // 8 = 79), but one of 9 goes to the next line.
        if (!first_word && lines.size() - line_start + 1 + word.size() > kHelpWidth) {
            lines += '\n';
            line_start = lines.size();
            lines += rest;
        } else if (!first_word) {
            lines += ' ';
        }
        lines += word;
        first_word = false;
    }
    lines += '\n';
    return lines;
}

std::string help_text() {
    std::string help = text::kHelp;
    for (const text::ExitCase& exit_case : text::kExitCases) {
        const std::string first = "  " + std::to_string(exit_case.status) + "  ";
        // Status 2 gives a `first` of 5 bytes, so 5 spaces align the further lines.
        help += wrapped(exit_case.when, first, std::string(first.size(), ' '));
    }
    return help;
}

}  // namespace tolvank
