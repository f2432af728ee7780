// The brute force behind markable_by_keys(): a walk over every search text the keys can
// make, each key handed to the dialogue as the roll call hands it.
#include "typed_model.hpp"

#include <cctype>
#include <deque>
#include <set>
#include <string>
#include <unordered_set>

#include "core/byte_rules.hpp"
#include "core/dialogue.hpp"
#include "core/rules.hpp"
#include "core/search.hpp"

namespace tolvank::testing {

namespace {

// The keys worth trying: every byte of the IDs in both letter cases, the first byte of
// a special key, the quit key, Enter, and one byte that no ID holds. Any other key does
// what one of these does.
std::vector<int> keys_worth_trying(const Roster& roster) {
    std::set<int> keys{0, static_cast<unsigned char>(kQuitKey), static_cast<unsigned char>(kEnterKey)};
    for (std::size_t e = 0; e < entry_count(roster); ++e) {
        for (const char c : id_of(roster, e)) {
            const auto byte = static_cast<unsigned char>(c);
            keys.insert(byte);
            keys.insert(std::tolower(byte));
            keys.insert(std::toupper(byte));
        }
    }
    for (int byte = 1; byte < 256; ++byte) {
        if (keys.count(byte) == 0 && byte != kQuitConfirmKey && byte != kPresentKey && byte != kAbsentKey) {
            keys.insert(byte);
            break;
        }
    }
    return {keys.begin(), keys.end()};
}

// The search compares letters without case, so texts that differ only in it lead to the
// same places: one of them is walked on.
std::string folded(std::string text) {
    for (char& c : text) {
        c = fold_case(c);
    }
    return text;
}

}  // namespace

std::vector<bool> markable_by_keys(Roster& roster) {
    std::vector<bool> markable(entry_count(roster), false);
    const std::vector<int> keys = keys_worth_trying(roster);
    SearchIndex index;
    Matches found;
    std::unordered_set<std::string> seen{""};
    std::deque<std::string> waiting{""};
    while (!waiting.empty()) {
        const std::string text = waiting.front();
        waiting.pop_front();
        for (const int key : keys) {
            RollCall call{text, Question::none, 0, false};
            // Only a search text is fed, so no key sets a mark.
            feed_key(call, roster, index, key, found);
            if (call.question == Question::mark) {
                markable[call.entry] = true;
            } else if (call.question == Question::none && !call.ended && seen.insert(folded(call.search_text)).second) {
                waiting.push_back(call.search_text);
            }
        }
    }
    return markable;
}

}  // namespace tolvank::testing
