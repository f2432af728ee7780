#pragma once

// Standard error kept quiet while a library that prints its own messages there works, so
// that the program's one message says what failed, in its words.

namespace tolvank {

// Points standard error at /dev/null; the descriptor that keeps the real one, or -1 when
// it could not be kept (then nothing changed).
int quiet_standard_error();

// Points standard error back where it was before quiet_standard_error() gave `kept`.
void restore_standard_error(int kept);

}  // namespace tolvank
