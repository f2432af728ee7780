#include "rollcall/roll_call.hpp"

#include <string>

#include "roster/rules.hpp"
#include "roster/search.hpp"
#include "roster/texts.hpp"

namespace tolvank {

int roll_call(Roster& roster, int listing_fd, Console& keys, std::FILE* out) {
    // Written whole now and kept current, so that a kill or a power cut loses no mark.
    Listing listing;
    listing.fd = listing_fd;
    listing.dialogue = out;
    start_listing(listing, roster);
    take_roll_call(roster, keys, out, listing);
    close_console(keys);
    return end_roll_call(roster, listing);
}

void take_roll_call(Roster& roster, Console& keys, std::FILE* out, Listing& listing) {
    const KeySource key_source = key_source_of(keys);
    SearchIndex index;
    std::string text;
    text.reserve(kLongestSearch);
    for (;;) {
        const char* const prompt = text::kInputPrompt;
        std::fputs(prompt, out);
        const int key = read_key(keys, prompt);
        std::fputs(text::kLineEnd, out);
        if (key == kEndOfKeys) {
            return;
        }
        if (key == kQuitKey && text.empty()) {
            const char* const question = text::kQuitQuestion;
            std::fputs(question, out);
            const int answer = read_key(keys, question);
            if (answer == kQuitConfirmKey || answer == kEndOfKeys) {
                return;
            }
            continue;
        }
        if (key == kEnterKey || text.size() >= kLongestSearch) {
            std::fputs(text::kBufferReset, out);
            text.clear();
            continue;
        }
        if (key != 0) {  // the first byte of a special key adds nothing, yet searches again
            text.push_back(static_cast<char>(key));
        }
        if (search_and_mark(roster, index, text, key_source, out, listing) != kSeveralMatches) {
            text.clear();
        }
    }
}

int end_roll_call(const Roster& roster, Listing& listing) {
    const bool written = finish_listing(listing);
    std::fputs(text::kTotalsStart, stderr);
    std::fprintf(stderr, text::kPresentTotal, count_present(roster));
    std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    if (!written) {
        std::fprintf(stderr, text::kCannotWrite, kListingName);
        return kExitFault;
    }
    return kExitDone;
}

}  // namespace tolvank
