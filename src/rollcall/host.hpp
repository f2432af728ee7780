#pragma once

// The few things the host forces into process-wide state: the terminal settings to
// restore on the way out, and the output buffer that must outlive main.

namespace tolvank {

// Buffers standard output: in blocks of 512 bytes when it is not a terminal, otherwise
// fully, with the console flushing it before each wait for a key.
void set_up_standard_output();

// Switches the terminal `fd` into key mode: no echo, no line buffering, no signal or
// flow-control keys, Enter as carriage return; output processing stays on so that
// each new line starts at the left margin. Its settings are restored by
// restore_terminal() and at exit. Returns false when `fd` is not a terminal.
bool enter_key_mode(int fd);

// Puts back the settings saved by the first enter_key_mode(); harmless when none were.
void restore_terminal();

}  // namespace tolvank
