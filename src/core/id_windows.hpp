#pragma once

// Which entries hold the end of each ID, found without a suffix array: a hash of each end
// asked, and a rolling hash over every window of each length asked in every ID at least as
// long. For IDs of few lengths (numbers, fixed width, a shared prefix) that is a few looks
// a byte, far less than sorting every suffix of them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/suffix_array.hpp"

namespace tolvank {

// The end of ID e asked about is its text from ends_from[e] to its end; none when
// ends_from[e] is its length. Every ID is at most kLongestSearch bytes long.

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

}  // namespace tolvank
