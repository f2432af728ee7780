// The key loop of the scanner's mode: a whole ID a line, marked present at once.
#include <string>

#include "console/scan_view.hpp"
#include "console/view.hpp"
#include "core/scan.hpp"
#include "core/texts.hpp"
#include "program/roll_call.hpp"

namespace tolvank {

namespace {

// Marks `entry` present, as one step across desks, unless it is present already or the
// wait for another desk was given up.
void mark_scanned(Roster& roster, std::size_t entry, const KeySource& keys, const View& view, const MarkBook& book) {
    int given_up_by = 0;
    if (!hold_for(book, roster, entry, keys, view, given_up_by)) {
        std::fputs(text::kCancelled, view.out);
        return;
    }
    if (roster.marks[entry] == 1) {
        book.record(book.book, roster, nullptr);  // lets go of the hold, nothing marked
        std::string time;
        std::string desk;
        if (book.when_marked == nullptr || !book.when_marked(book.book, entry, time, desk)) {
            time.clear();
            desk.clear();
        }
        show_already_present(view, roster, entry, time, desk);
        return;
    }
    roster.marks[entry] = 1;
    const RecordedMark recorded = book.record(book.book, roster, &entry);
    confirm_recorded_mark(view, roster, entry, recorded);
}

}  // namespace

void take_scanned_roll_call(Roster& roster, const KeySource& keys, View& view, const MarkBook& book) {
    ScanIndex index = scan_index_of(roster);
    ScanLine line;
    line.typed.reserve(index.longest_id + 1);
    bool put_back_told = false;
    std::string prompt_again;
    for (;;) {
        show_scan_line(view, line);
        ScanStep step = feed_scan_key(line, index, roster, next_key(keys, scan_prompt_again(view, line, prompt_again)));
        if (step.what == Scanned::ended) {
            end_scan_line(view);
            return;
        }
        if (step.what == Scanned::nothing || step.what == Scanned::typed) {
            continue;
        }
        end_scan_line(view);
        const std::size_t entries_before = entry_count(roster);
        if (book.look(book.book, roster) && !put_back_told) {
            std::fflush(view.out);
            std::fprintf(stderr, text::kListingPutBack, kListingName);
            put_back_told = true;  // once a run, as the dialogue tells it
        }
        if (entry_count(roster) != entries_before) {
            // Walk-ins added: scanned from this line on. One found before stays found, as an
            // addition never takes an ID that is there, letter case aside.
            index = scan_index_of(roster);
            if (step.what == Scanned::unknown) {
                step = look_up_line(index, roster, std::move(step.line), step.cut);
            }
        }
        if (step.what == Scanned::found) {
            mark_scanned(roster, step.entry, keys, view, book);
        } else {
            show_scan_refusal(view, step);
        }
    }
}

}  // namespace tolvank
