#pragma once

// A suffix array of all the IDs at once, folded as the search folds them, and what the
// table check asks of it: how far each place of an ID is shared with another ID, and which
// entries hold a given text. Built in time linear in the bytes of the IDs.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tolvank {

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

// The suffixes of `text`, whose symbols are 0 to `upper`, in order (a suffix that is a
// prefix of another comes first), by induced sorting.
std::vector<std::uint32_t> suffix_array(std::span<const std::int32_t> text, std::int32_t upper);

// The IDs, folded, end to end, a zero byte after each; then the order of all their
// suffixes and what neighbours in that order share.
// Invariants: ID e is text[id_starts[e]] up to the zero byte at id_starts[e + 1] - 1;
// order[r] is the place in text where the suffix of rank r starts; lcp[r] is how many
// bytes the suffixes of ranks r - 1 and r share before either's zero byte, at most
// kSharedCap (lcp[0] is 0); owner_of_rank[r] is the entry whose ID (or whose zero byte)
// the suffix of rank r starts in.
struct IdSuffixes {
    std::vector<std::uint8_t> text;
    std::vector<std::uint32_t> id_starts;
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> lcp;
    std::vector<std::uint16_t> owner_of_rank;
    // For each byte of text, how many bytes from there (at most kSharedCap) lie together in
    // another entry's ID too.
    std::vector<std::uint8_t> shared_from;
};

constexpr std::uint8_t kSharedCap = 255;

// Builds it all for `ids`, of which there are at most kMaxEntries.
IdSuffixes id_suffixes(const std::vector<std::string_view>& ids);

// Only the text and id_starts of it, for the questions that need no order.
IdSuffixes folded_ids(const std::vector<std::string_view>& ids);

// For each entry of `folded` (its text and id_starts), the two entries of lowest index
// whose IDs hold its end, its text from ends_from[e] to its zero byte (none for an empty
// end): from the order of the suffixes alone, with no shared lengths. The suffixes that
// start with an end lie around its own in the order, so comparing its neighbours with it
// finds them all. Nothing when they come to more than `budget` neighbours in all, as when
// thousands of IDs hold many ends each.
std::optional<std::vector<Holders>> holders_of_ends_in_order(const IdSuffixes& folded,
                                                             const std::vector<std::uint32_t>& ends_from,
                                                             std::size_t budget);

// The `length` bytes of text from `at`, which lie in one ID.
struct AskedText {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
};

// The holders of each asked text, in the order asked; all at once, since the texts of one
// length are answered together. The last question asked of `suffixes`: it releases their
// order, lcp and shared_from as it goes, so that its own arrays take their room, and leaves
// the text and id_starts.
std::vector<Holders> holders_of(IdSuffixes& suffixes, const std::vector<AskedText>& asked);

}  // namespace tolvank
