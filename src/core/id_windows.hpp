#pragma once

// Which entries hold the end of each ID, found without a suffix array: a hash of each end
// asked, and a rolling hash over every window of each length asked in every ID at least as
// long. For IDs of few lengths (numbers, fixed width, a shared prefix) that is a few looks
// a byte, far less than sorting every suffix of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/suffix_array.hpp"

namespace tolvank {

// The end of ID e asked about is its text from ends_from[e] to its end; none when
// ends_from[e] is its length. An ID longer than a search has none, and only holds the
// others' ends.

// At most how many windows holders_of_ends() looks at for these ends of `ids`, told before
// the IDs are folded.
std::size_t windows_to_look_at(const std::vector<std::string_view>& ids, const std::vector<std::uint32_t>& ends_from);

// For each entry of `folded` (its text and id_starts), the two entries of lowest index
// whose folded IDs hold its end (itself
// among them); none for an entry with no end asked.
struct EndHolders {
    std::vector<Holders> holders;  // by entry
    bool shared = false;           // some two entries have the same end
};
EndHolders holders_of_ends(const IdSuffixes& folded, const std::vector<std::uint32_t>& ends_from);

// Whether holders_of_ends() can place every end of `folded` (its slots hold a place of 24 bits).
bool ends_fit_windows(const IdSuffixes& folded);

// How many windows of kLongestSearch bytes the IDs of `folded` hold in all.
std::size_t longest_windows(const IdSuffixes& folded);

// For each ID of `folded` longer than a search, whether one of its windows of
// kLongestSearch bytes from a byte other than kQuitKey lies in no other ID: then none;
// else the two entries of lowest index that hold its first such window (itself among
// them). None for the other IDs. Every ID longer than a search must have such a window
// last, so that the shorter texts at its end lie in one. Nothing when the table of all
// the windows would take more than `room` bytes.
std::optional<std::vector<Holders>> holders_of_long_ids(const IdSuffixes& folded, std::size_t room);

}  // namespace tolvank
