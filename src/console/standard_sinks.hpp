#pragma once

// Standard output and standard error as the commands write to them: the bytes that come
// from outside the program (IDs, names, file names, typed arguments) shown visibly when the
// stream is a terminal, so that no escape sequence of theirs acts on it, and as they are to
// a file or a pipe. Whether a stream is a terminal is decided once, where each sink is
// first used; the commands never ask.

#include <cstdio>
#include <string>
#include <string_view>

namespace tolvank {

// A stream and how it takes bytes from outside. Invariant: `terminal` is whether `stream`
// was a terminal when the sink was made, and stays so.
struct Sink {
    std::FILE* stream = nullptr;
    bool terminal = false;
};

const Sink& output_sink();   // standard output
const Sink& message_sink();  // standard error

// `bytes` from outside as `sink` takes them: on_terminal() for a terminal, else as they are.
std::string shown_in(const Sink& sink, std::string_view bytes);

// Writes `text`, lines of fields, to the sink: its line ends and tabs as they are, every
// other byte as shown_in() shows it. For the program's own tables, whose fields never hold
// a table's whitespace.
void put_fields(const Sink& sink, std::string_view text);

}  // namespace tolvank
