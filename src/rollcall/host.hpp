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

// From now on SIGHUP, SIGTERM and SIGINT end the roll call, and SIGTSTP stops it with
// the terminal put back as it was. They are held while the program works and taken
// only in wait_for_input, so none can slip in between a check and a wait.
void catch_signals();

enum class Wait { ready, timed_out, interrupted };

// Waits until `fd` can be read, at most `timeout_ms` milliseconds (-1: without limit).
Wait wait_for_input(int fd, int timeout_ms);

// Acts on a stop or continue signal taken by the last wait; false once a signal has
// asked for the end of the roll call.
bool keys_may_continue();

}  // namespace tolvank
