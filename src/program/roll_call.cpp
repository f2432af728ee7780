// The key loop of the roll call, and its end.
#include "program/roll_call.hpp"

#include <string>

#include "console/surroundings.hpp"
#include "console/view.hpp"
#include "core/dialogue.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"

namespace tolvank {

namespace {

// The first failure of the listing in a run shows at once, after the dialogue printed
// before it, so that the operator knows before going on; later ones wait for the end.
void report_first_failure(bool written, bool failed_before, std::FILE* out, const char* name = kListingName) {
    if (!written && !failed_before) {
        std::fflush(out);
        std::fprintf(stderr, text::kCannotWrite, name);
    }
}

// The entry that the open question is about, and its mark now: what a mark that the next
// key confirms changes.
std::uint8_t mark_in_question(const RollCall& call, const Roster& roster) {
    return asks_about_an_entry(call.question) ? roster.marks[call.entry] : 0;
}

}  // namespace

int roll_call(Roster& roster, Listing& listing, Console& keys, std::FILE* out, const DeskLock& desks,
              Journal& journal) {
    // Written whole now and kept current, so that a kill or a power cut loses no mark.
    if (!listing.written_by_another) {
        report_first_failure(start_listing(listing, roster), false, out);
        open_for_desks(desks);  // only now that the listing is in place may desks join
    } else {
        listing.roster = &roster;
    }
    const Display screen = display_for(surroundings_of(keys.fd, fileno(out), fileno(stderr)));
    give_hint(screen.key_hints, text::kKeysHint);
    take_roll_call(roster, key_source_of(keys), out, listing, journal, screen, &desks);
    close_console(keys);
    return end_roll_call(roster, listing, journal);
}

void take_roll_call(Roster& roster, const KeySource& keys, std::FILE* out, Listing& listing, Journal& journal,
                    const Display& screen, const DeskLock* desks) {
    RollCall call;
    call.search_text.reserve(kLongestSearch);
    SearchIndex index;
    Matches found;
    found.text.reserve(kLongestSearch);
    View view;
    view.out = out;
    view.screen = screen;
    std::string prompt_again;
    for (;;) {
        show_prompt(view, call);
        const int key = next_key(keys, prompt_again_of(view, call, prompt_again));
        // Every mark shown and asked about is the roll call's, whichever desk set it; the
        // one asked about is read, decided on, written and journaled as one step across desks.
        const bool deciding = asks_about_an_entry(call.question) && desks != nullptr;
        if (deciding) {
            hold_marks(*desks);
            take_mark_from_file(listing, roster, call.entry);
        } else {
            take_marks_from_file(listing, roster);
        }
        const std::uint8_t before = mark_in_question(call, roster);
        const Step step = feed_key(call, roster, index, key, found);
        show_step(view, step, roster, found);
        const bool failed_before = listing.failed;
        const bool journal_failed_before = journal.failed;
        const bool recorded = !step.marked || record_mark(listing, *step.marked, roster.marks[*step.marked]);
        const bool journaled = !step.marked || journal_mark(journal, roster, *step.marked, before);
        if (deciding) {
            release_marks(*desks);
        }
        if (step.ended) {
            return;
        }
        if (step.marked) {
            report_first_failure(recorded, failed_before, out);
            report_first_failure(journaled, journal_failed_before, out, kJournalName);
            show_confirmation(view, roster, *step.marked);
            if (failed_before && listing.behind) {
                // Still behind since an earlier failure: each mark says it is not yet safe.
                std::fflush(out);
                std::fprintf(stderr, text::kMarkNotOnDisk, kListingName);
            }
        }
    }
}

int end_roll_call(Roster& roster, Listing& listing, Journal& journal) {
    take_marks_from_file(listing, roster);  // the totals of the roll call, from every desk
    const bool written = finish_listing(listing);
    const bool journal_failed_before = journal.failed;
    report_first_failure(journal_end(journal, roster), journal_failed_before, stdout, kJournalName);
    const bool journaled = close_journal(journal);
    std::fputs(text::kTotalsStart, stderr);
    std::fprintf(stderr, text::kPresentTotal, count_present(roster));
    std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    if (!written) {
        std::fprintf(stderr, text::kCannotWrite, kListingName);
    }
    if (!journaled) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
    }
    return written && journaled ? kExitDone : kExitFault;
}

}  // namespace tolvank
