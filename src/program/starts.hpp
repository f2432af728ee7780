#pragma once

// The commands that take a roll call: a new one, a resume, a join and a restore, each one
// start sequence from the command line to the exit status.

#include "program/command_line.hpp"

namespace tolvank {

int start_roll_call(const CommandLine& line);    // tolvank [table]
int resume_roll_call(const CommandLine& line);   // tolvank --resume [table]
int join_roll_call(const CommandLine& line);     // tolvank --join [table]
int restore_roll_call(const CommandLine& line);  // tolvank --restore N [table]

}  // namespace tolvank
