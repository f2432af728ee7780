// The key loop of the roll call, and its end.
#include "rollcall/roll_call.hpp"

#include "roster/dialogue.hpp"
#include "roster/rules.hpp"
#include "roster/texts.hpp"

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

int roll_call(Roster& roster, int listing_fd, Console& keys, std::FILE* out, Journal& journal) {
    // Written whole now and kept current, so that a kill or a power cut loses no mark.
    Listing listing;
    listing.fd = listing_fd;
    report_first_failure(start_listing(listing, roster), false, out);
    take_roll_call(roster, key_source_of(keys), out, listing, journal);
    close_console(keys);
    return end_roll_call(roster, listing, journal);
}

void take_roll_call(Roster& roster, const KeySource& keys, std::FILE* out, Listing& listing, Journal& journal) {
    RollCall call;
    call.search_text.reserve(kLongestSearch);
    SearchIndex index;
    for (;;) {
        const char* const prompt = prompt_of(call);
        std::fputs(prompt, out);
        const std::uint8_t before = mark_in_question(call, roster);
        const Step step = feed_key(call, roster, index, next_key(keys, prompt), out);
        if (step.ended) {
            return;
        }
        if (step.marked) {
            const std::size_t entry = *step.marked;
            const bool failed_before = listing.failed;
            report_first_failure(record_mark(listing, entry, roster.marks[entry]), failed_before, out);
            const bool journal_failed_before = journal.failed;
            report_first_failure(journal_mark(journal, roster, entry, before), journal_failed_before, out,
                                 kJournalName);
            print_confirmation(roster, entry, out);
        }
    }
}

int end_roll_call(const Roster& roster, Listing& listing, Journal& journal) {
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
