#pragma once

// `tolvank --add ID NAME [table]`: a walk-in added to the roll call of the directory.

#include "program/command_line.hpp"

namespace tolvank {

int add_command(const CommandLine& line);

}  // namespace tolvank
