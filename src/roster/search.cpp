/*
 * Finds the entries whose ID contains a search text and, when exactly one does, lets the operator
 * set its mark. ID and text are both passed through fold_case before they are compared.
 * search_and_mark() first has list_matches() print the matches, then hands a single match to
 * mark_dialogue(), which changes the roster and records the mark in the listing. The folded IDs
 * are built at the first search and kept in the SearchIndex, so the roster's entries must stay as
 * they are while that index is in use.
 */
#include "search.hpp"

#include "out_block.hpp"

#include <algorithm>
#include <string>

namespace tolvank {

namespace {

bool same_folded(char a, char b) {
    return fold_case(a) == fold_case(b);
}

// `start` is "MATCH(", the search text and "): [", the same on every line.
void add_match_line(OutBlock& block, const Roster& roster, std::string_view start, std::size_t entry) {
    add(block, start);
    add(block, id_of(roster, entry));
    add_fixed(block, "]-[");
    add(block, name_of(roster, entry));
    if (roster.marks[entry] == 1) {
        add_fixed(block, "] 1\n");
    } else {
        add_fixed(block, "] 0\n");
    }
}

// The entry whose ID holds position `at` of the IDs, looking from entry `from` on.
std::size_t entry_at(const SearchIndex& index, std::size_t at, std::size_t from) {
    // Matches come in entry order, often close together: try the next few first.
    const std::vector<std::uint32_t>& starts = index.id_starts;
    const std::size_t count = starts.size() - 1;
    for (std::size_t entry = from; entry < count && entry < from + 4; ++entry) {
        if (at < starts[entry + 1]) {
            return entry;
        }
    }
    // The first start beyond `at` belongs to the following entry, hence the one taken off.
    const auto after = std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(from), starts.end(), at);
    return static_cast<std::size_t>(after - starts.begin()) - 1;
}

struct MarkChoice {
    int key;
    std::uint8_t mark;
    const char* already;  // the question asked when the entry has that mark already
    const char* done;
};

constexpr MarkChoice kPresent{'+', 1, "\t---- Already [Present], really? (Y='+')\n", "\tPRESENTt: "};
constexpr MarkChoice kAbsent{'-', 0, "---- Already [Absent], really? (Y='-')\n", "\tABSENT: "};

// Null for a key that is neither choice, upon which the dialogue asks again.
const MarkChoice* choice_for(int key) {
    if (key == kPresent.key) {
        return &kPresent;
    }
    return key == kAbsent.key ? &kAbsent : nullptr;
}

// Asks until the operator marks entry `r` or cancels; the end of the keys cancels.
std::int16_t mark_dialogue(Roster& roster, std::size_t r, const KeySource& keys, std::FILE* out, Listing& listing) {
    for (;;) {
        const char* const question = "(Present = +, Absent = -, Cancel = SPC)\n";
        std::fputs(question, out);
        const int key = next_key(keys, question);
        if (key == ' ' || key == kEndOfKeys) {
            break;
        }
        const MarkChoice* choice = choice_for(key);
        if (choice == nullptr) {
            continue;
        }
        if (roster.marks[r] == choice->mark) {
            std::fputs(choice->already, out);
            const int answer = next_key(keys, choice->already);
            if (answer == kEndOfKeys) {
                break;
            }
            // Only the same key pressed again confirms; another one leaves the mark alone and
            // returns to the first question.
            if (answer != choice->key) {
                continue;
            }
        }
        // The roster changes first, since record_mark() asserts that it already holds the mark;
        // the operator sees the confirmation only after the recording.
        roster.marks[r] = choice->mark;
        record_mark(listing, r, choice->mark);
        std::fprintf(out, "%s[%s]-[%s]\n", choice->done, id_of(roster, r).data(), name_of(roster, r).data());
        return static_cast<std::int16_t>(r);
    }
    std::fputs("--- Cancel ---\n", out);
    return kNoMatch;
}

const std::vector<char>& folded_ids(const Roster& roster, SearchIndex& index) {
    // Once built, `id_starts` holds at least one offset, even for no entries, so empty means not
    // built yet.
    if (index.id_starts.empty()) {
        const std::size_t count = entry_count(roster);
        std::size_t size = 0;
        for (std::size_t entry = 0; entry < count; ++entry) {
            size += id_of(roster, entry).size() + 1;
        }
        // Sized in full beforehand, so that `to` stays valid while filling. IDs of 2 and 1 bytes
        // take 5 with their zero bytes, and the starts are 0, 3 and 5.
        index.folded_ids.resize(size);
        index.id_starts.resize(count + 1);
        char* to = index.folded_ids.data();
        for (std::size_t entry = 0; entry < count; ++entry) {
            index.id_starts[entry] = static_cast<std::uint32_t>(to - index.folded_ids.data());
            const std::string_view id = id_of(roster, entry);
            to = std::transform(id.begin(), id.end(), to, fold_case);
            *to++ = '\0';
        }
        index.id_starts[count] = static_cast<std::uint32_t>(size);
    }
    return index.folded_ids;
}

}  // namespace

// Tries each offset in turn; an empty text is found in every ID.
bool id_contains(std::string_view id, std::string_view text) {
    if (id.size() < text.size()) {
        return false;
    }
    for (std::size_t at = 0; at + text.size() <= id.size(); ++at) {
        if (std::equal(text.begin(), text.end(), id.begin() + static_cast<std::ptrdiff_t>(at), same_folded)) {
            return true;
        }
    }
    return false;
}

std::int16_t list_matches(const Roster& roster, SearchIndex& index, std::string_view text, std::FILE* out) {
    OutBlock block;
    block.out = out;
    add(block, "---<");
    add(block, text);
    add(block, ">---\n");
    std::string wanted(text.size(), '\0');
    std::transform(text.begin(), text.end(), wanted.begin(), fold_case);
    // The folded IDs lie end to end, each ending in a zero byte, which no search text
    // holds: one pass of find over them visits every match in entry order.
    const std::vector<char>& folded = folded_ids(roster, index);
    const std::string_view ids(folded.data(), folded.size());
    const std::string line_start = "MATCH(" + std::string(text) + "): [";
    std::int16_t result = kNoMatch;
    std::size_t entry = 0;
    // Going on from the next entry's start lists an entry once, however often its ID holds the
    // text. After the last entry that start is the size of `ids`, which ends the loop, for an
    // empty text too.
    for (std::size_t at = ids.find(wanted); at < ids.size(); at = ids.find(wanted, index.id_starts[entry + 1])) {
        entry = entry_at(index, at, entry);
        add_match_line(block, roster, line_start, entry);
        // The first match gives its index, the second turns it into kSeveralMatches, and further
        // ones leave it so.
        result = result == kNoMatch ? static_cast<std::int16_t>(entry) : kSeveralMatches;
    }
    // The dialogue writes to `out` directly, so the gathered lines must go out before it starts.
    flush_block(block);
    return result;
}

// Returns the index of the entry marked; a cancelled dialogue gives kNoMatch, just as a search
// without matches does.
std::int16_t search_and_mark(Roster& roster, SearchIndex& index, std::string_view text, const KeySource& keys,
                             std::FILE* out, Listing& listing) {
    const std::int16_t result = list_matches(roster, index, text, out);
    if (result < 0) {
        return result;
    }
    return mark_dialogue(roster, static_cast<std::size_t>(result), keys, out, listing);
}

}  // namespace tolvank
