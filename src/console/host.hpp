#pragma once

// The few things the host forces into process-wide state: the terminal settings to
// restore on every way out, the signals noted by their handlers, and the output buffer
// that must outlive main.

namespace tolvank {

// Buffers standard output: in blocks of 512 bytes when it is not a terminal, otherwise
// fully, with the console flushing it before each key is read.
void set_up_standard_output();

// Switches the terminal `fd` into key mode: no echo, no line buffering, no signal or
// flow-control keys, Enter as carriage return; output processing stays on so that
// each new line starts at the left margin. The settings it had are put back by
// restore_terminal(), at exit and while the program is stopped. Returns false when
// `fd` is not a terminal.
bool enter_key_mode(int fd);

// Puts back the settings that the terminal had before the first enter_key_mode().
void restore_terminal();

// Ignores SIGXFSZ, so that a write past the file-size limit (ulimit -f) fails as a write
// on a full disk does, and is reported as one, instead of ending the process.
void ignore_file_size_limit();

// From now on, unless ignored when the program started:
// - SIGHUP, SIGTERM and SIGINT ask for the end of the roll call, seen at the next key
//   read. A write of the dialogue that waits on a full pipe, socket or terminal is cut
//   short, and from then on what standard output or standard error cannot take at once
//   is dropped; they wait again at exit.
// - SIGTSTP stops the program at the next key read, with the terminal put back as it
//   was until SIGCONT; it is caught even when ignored.
// - SIGPIPE is ignored, even when it was not: the dialogue's writes fail instead.
// - Every other signal that ends a process by default, bar the program's own faults,
//   puts the terminal and the output back as they were and then ends the process as
//   that signal does by default.
void catch_signals();

enum class Wait { ready, timed_out, interrupted };

// Waits until `fd` can be read, at most `timeout_ms` milliseconds (-1: without limit).
// Returns `interrupted`, at once or from the wait, once a signal has come that
// act_on_signals() must act on; none can slip in between that look and the wait.
Wait wait_for_input(int fd, int timeout_ms);

enum class AfterSignals {
    go_on,
    continued,  // the program was stopped or continued: others may have written to the screen
    end,        // a signal has asked for the end of the roll call
};

// Acts on a stop or continue signal taken since the last call, and says what the key
// reader is to do next. Cheap enough for every key.
AfterSignals act_on_signals();

}  // namespace tolvank
