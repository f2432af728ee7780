#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvank {

constexpr std::uint32_t kNoState = UINT32_MAX;
constexpr std::uint16_t kNoEntry = UINT16_MAX;

// The two entries of lowest index whose IDs hold a text. Invariant: first < second, or
// both are kNoEntry, which stands for none and is above every entry; so second is kNoEntry
// when first is.
struct Holders {
    std::uint16_t first = kNoEntry;
    std::uint16_t second = kNoEntry;
};

// Adds `entry` to `holders`, which it may be among already.
inline void hold(Holders& holders, std::uint16_t entry) {
    if (entry == holders.first || entry == holders.second) {
        return;
    }
    if (entry < holders.first) {
        holders.second = holders.first;
        holders.first = entry;
    } else if (entry < holders.second) {
        holders.second = entry;
    }
    assert(holders.first < holders.second || holders.first == kNoEntry);
}

// One state of the automaton: the texts that lie in the same places of the same IDs. They
// are the last `length` down to link's length + 1 bytes of the longest of them.
// Invariant: the root, state 0, is the empty text and has no link; every other state's
// link is a state of smaller length.
struct AutomatonState {
    std::uint32_t length = 0;
    std::uint32_t link = kNoState;
    Holders holders;
};

// A suffix automaton of all the IDs at once, folded as the search folds them: every text
// that lies in some ID is a text of exactly one state. Its transitions are gone once it is
// built, since the questions about an ID start from the states of its prefixes.
struct SuffixAutomaton {
    std::vector<AutomatonState> states;
    // The state of the first j + 1 bytes of ID e is prefix_state[id_starts[e] + j].
    std::vector<std::uint32_t> prefix_state;
    std::vector<std::uint32_t> id_starts;  // one per ID
    // For each state, the length of the longest text of it or of the states its links lead
    // to that lies in two IDs or more; 0 when none does. So the last k bytes of a prefix
    // lie in another ID than this one exactly when k is at most that of the prefix's state.
    std::vector<std::uint32_t> shared_length;
};

// Builds the automaton in time and memory proportional to the bytes of `ids`, of which
// there are at most kMaxEntries.
SuffixAutomaton suffix_automaton(const std::vector<std::string_view>& ids);

// The state of the `length` bytes of ID `entry` that end `end` bytes into it.
std::uint32_t state_of_part(const SuffixAutomaton& automaton, std::size_t entry, std::size_t end, std::size_t length);

}  // namespace tolvank
