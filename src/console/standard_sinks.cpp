// The standard streams' sinks, each decided once by whether its stream is a terminal.
#include "console/standard_sinks.hpp"

#include <unistd.h>

#include <algorithm>

#include "core/visible.hpp"

namespace tolvank {

// The sink is a function-local static, so isatty() is asked on the first call only, and a
// descriptor redirected later keeps the first answer.
const Sink& output_sink() {
    static const Sink sink = {stdout, isatty(STDOUT_FILENO) != 0};
    return sink;
}

const Sink& message_sink() {
    static const Sink sink = {stderr, isatty(STDERR_FILENO) != 0};
    return sink;
}

std::string shown_in(const Sink& sink, std::string_view bytes) {
    return sink.terminal ? on_terminal(bytes) : std::string(bytes);
}

void put_fields(const Sink& sink, std::string_view text) {
    if (!sink.terminal) {
        std::fwrite(text.data(), 1, text.size(), sink.stream);
        return;
    }
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // With no tab or line end left, npos is cut to the text's size, so the last field is taken
        // whole.
        const std::size_t end = std::min(text.find_first_of("\t\n", at), text.size());
        shown += on_terminal(text.substr(at, end - at));
        if (end < text.size()) {
            shown += text[end];
        }
        // For "a\tb", `at` goes 0, 2, 4: one past the size of 3, which still ends the loop.
        at = end + 1;
    }
    std::fwrite(shown.data(), 1, shown.size(), sink.stream);
}

}  // namespace tolvank
