#pragma once

// The scanner's mode as the screen shows it: on a terminal the line as it grows after its
// prompt; on any stream one line for what each whole line found. No listing, so that a
// scanner typing at full speed is never behind.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/view.hpp"
#include "core/roster.hpp"
#include "core/scan.hpp"

namespace tolvank {

// The line typed so far after its prompt, drawn again over itself: on a terminal only.
void show_scan_line(const View& view, const ScanLine& line);

// What a terminal shows again after the program was stopped: the prompt and the line so
// far, built in `room`.
const char* scan_prompt_again(const View& view, const ScanLine& line, std::string& room);

// The end of a typed line on a terminal, so that what it found shows below it.
void end_scan_line(const View& view);

// A whole line that named no entry, or several (`step.what` unknown or several).
void show_scan_refusal(const View& view, const ScanStep& step);

// An entry that was present already: when and at which desk, when the journal says
// (`time` and `desk` empty otherwise); a terminal's bell too.
void show_already_present(const View& view, const Roster& roster, std::size_t entry, std::string_view time,
                          std::string_view desk);

}  // namespace tolvank
