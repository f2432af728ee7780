#pragma once

// What --help prints: the summary, then the exit statuses from their one list.

#include <string>
#include <string_view>

namespace tolvank {

// The widest line --help prints, so that it fits a terminal of 80 columns.
constexpr std::size_t kHelpWidth = 79;

// `text` broken at spaces into lines of at most kHelpWidth bytes (a word longer than a
// line stands alone), the first after `first`, the others after `rest`; each line ends
// in a line feed.
std::string wrapped(std::string_view text, std::string_view first, std::string_view rest);

// text::kHelp, then each of text::kExitCases as "  N  when", wrapped.
std::string help_text();

}  // namespace tolvank
