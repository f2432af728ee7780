// The screen of the scanner's mode.
#include "console/scan_view.hpp"

#include <cassert>
#include <string>

#include "core/texts.hpp"
#include "core/visible.hpp"

namespace tolvank {

namespace {

// Erases the rest of the terminal's line (ECMA-48 EL), so that a shorter line leaves no trace.
constexpr const char* kEraseToLineEnd = "\x1b[K";
// Where no code is understood, spaces do it: as many as one byte taken back can leave of
// its spelling ("M-BM-^[" back to "M-B"), and the line is then written again.
constexpr const char* kBlankOfOneByte = "    ";
constexpr const char* kBell = "\a";

// A field or a typed line as the stream may take it: spelt out on a terminal, as it is elsewhere.
std::string shown(const View& view, std::string_view bytes) {
    return view.display.shows_controls ? on_terminal(bytes) : std::string(bytes);
}

}  // namespace

void show_scan_line(const View& view, const ScanLine& line) {
    assert(!view.display.erases || view.display.shows_controls);
    if (!view.display.shows_controls) {
        return;
    }
    const std::string typed = on_terminal(line.typed);
    if (view.display.erases) {
        std::fprintf(view.out, "\r%s%s%s", text::kScanPrompt, typed.c_str(), kEraseToLineEnd);
    } else {
        std::fprintf(view.out, "\r%s%s%s\r%s%s", text::kScanPrompt, typed.c_str(), kBlankOfOneByte, text::kScanPrompt,
                     typed.c_str());
    }
}

const char* scan_prompt_again(const View& view, const ScanLine& line, std::string& room) {
    if (!view.display.shows_controls || line.typed.empty()) {
        return text::kScanPrompt;
    }
    room = text::kScanPrompt;
    room += on_terminal(line.typed);
    return room.c_str();
}

void end_scan_line(const View& view) {
    if (view.display.shows_controls) {
        std::fputs(text::kLineEnd, view.out);
    }
}

void show_scan_refusal(const View& view, const ScanStep& step) {
    assert(step.what == Scanned::unknown || step.what == Scanned::several);
    const char* const format = step.what == Scanned::unknown ? text::kScanNoSuchId : text::kScanSeveralIds;
    std::string line = shown(view, step.line);
    if (step.cut) {
        line += text::kScanCut;  // the line went on past what was kept: it is not this start
    }
    std::fprintf(view.out, format, line.c_str());
}

void show_already_present(const View& view, const Roster& roster, std::size_t entry, std::string_view time,
                          std::string_view desk) {
    assert(entry < entry_count(roster));
    const std::string id = shown(view, id_of(roster, entry));
    const std::string name = shown(view, name_of(roster, entry));
    if (time.empty()) {
        std::fprintf(view.out, text::kScanAlreadyPresentUntimed, id.c_str(), name.c_str());
    } else {
        std::fprintf(view.out, text::kScanAlreadyPresent, id.c_str(), name.c_str(), std::string(time).c_str(),
                     shown(view, desk).c_str());
    }
    if (view.display.shows_controls) {
        std::fputs(kBell, view.out);
    }
}

}  // namespace tolvank
