#pragma once

// The end of every command that prints its answer on standard output.

namespace tolvank {

// Flushes standard output; `status` when everything written to it got there, else
// "File can not write.(standard output)" on standard error and kExitFault, so that an
// answer lost on a full disk or a closed pipe never ends as one given.
int finish_output(int status);

// `run(argc, argv)`, with memory that cannot be had, wherever it runs out, ending it with the
// message and status of an abnormal table rather than a crash: every program's main.
int run_within_memory(int (*run)(int argc, char** argv), int argc, char** argv);

}  // namespace tolvank
