// How a run is shown, from the standard streams and the environment, and the hints.
#include "console/surroundings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/texts.hpp"
#include "core/visible.hpp"

namespace tolvank {

namespace {

bool is_set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// The bytes a shell takes as they are in a word, wherever they stand.
bool is_plain_in_a_word(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           std::strchr("_-./+,:@%=", byte) != nullptr;
}

}  // namespace

Display display_for(const Surroundings& around) {
    Display display;
    display.shows_controls = around.output_to_terminal;
    // As grep and ls do: a terminal that is unknown or dumb gets no codes at all.
    const bool codes_understood = is_set(around.term) && std::strcmp(around.term, "dumb") != 0;
    display.highlights = display.shows_controls && !is_set(around.no_color) && codes_understood;
    display.erases = display.shows_controls && codes_understood;
    const bool hints_off = around.hints != nullptr && std::strcmp(around.hints, "0") == 0;
    display.hints = around.messages_to_terminal && !hints_off;
    display.key_hints = display.hints && around.keys_from_terminal;
    return display;
}

Surroundings surroundings_of(int keys, int out, int messages) {
    return {.keys_from_terminal = isatty(keys) != 0,
            .output_to_terminal = isatty(out) != 0,
            .messages_to_terminal = isatty(messages) != 0,
            .no_color = std::getenv("NO_COLOR"),
            .term = std::getenv("TERM"),
            .hints = std::getenv("TOLVANK_HINTS")};
}

Display this_display() {
    return display_for(surroundings_of(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO));
}

void give_hint(bool wanted, const char* hint, std::FILE* out) {
    if (!wanted) {
        return;
    }
    if (out != nullptr) {
        std::fflush(out);  // a person reads both: the hint comes after what it is about
    }
    std::fputs(hint, stderr);
}

void give_check_hint(const Display& display, const char* name) {
    if (display.hints) {
        // Standard error is a terminal here: the name's controls are spelt out too.
        std::fprintf(stderr, text::kCheckHint, on_terminal(table_argument(name)).c_str());
    }
}

std::string table_argument(const char* name) {
    const std::string_view bytes(name);
    std::string argument = bytes.starts_with('-') ? "-- " : "";
    bool plain = !bytes.empty();
    for (const char byte : bytes) {
        plain = plain && is_plain_in_a_word(static_cast<unsigned char>(byte));
    }
    if (plain) {
        return argument.append(bytes);
    }
    argument += '\'';
    for (const char byte : bytes) {
        argument += byte == '\'' ? std::string_view("'\\''") : std::string_view(&byte, 1);
    }
    return argument += '\'';
}

}  // namespace tolvank
