// The holders of each ID's end by hashing: the ends in one open-addressing table, then
// every window of each length asked, rolled along every ID, looked up in it.
#include "core/id_windows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

#include "core/rules.hpp"

namespace tolvank {

namespace {

using Lengths = std::array<bool, kLongestSearch + 1>;

std::uint32_t length_of_id(const IdSuffixes& folded, std::size_t entry) {
    return folded.id_starts[entry + 1] - folded.id_starts[entry] - 1;
}

// Which lengths of end are asked, and how many IDs there are of each length.
struct LengthsAsked {
    Lengths asked{};
    std::array<std::size_t, kLongestSearch + 1> ids_of_length{};
};

LengthsAsked lengths_asked(const std::vector<std::string_view>& ids, const std::vector<std::uint32_t>& ends_from) {
    LengthsAsked lengths;
    for (std::size_t e = 0; e < ends_from.size(); ++e) {
        const std::size_t length = ids[e].size();
        assert(length <= kLongestSearch && ends_from[e] <= length);
        lengths.asked[length - ends_from[e]] = true;
        ++lengths.ids_of_length[length];
    }
    lengths.asked[0] = false;  // no end asked
    return lengths;
}

// A polynomial hash, modulo 2^64, of the bytes of a window; rolled one byte on in constant
// time. The table compares the bytes of a match, so a collision costs time only.
constexpr std::uint64_t kBase = 0x100000001B3ULL;

std::uint64_t hash_of(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < length; ++i) {
        hash = hash * kBase + bytes[i];
    }
    return hash;
}

// One distinct end and the entries that hold it. An empty slot has length 0.
// Twelve bytes, so that more of the table stays in the caches.
struct EndSlot {
    std::uint32_t check = 0;  // the hash's low half, to pass by most other ends at once
    std::uint32_t place = 0;  // the end's place in the text, then its length in the low byte
    Holders holders;

    std::uint32_t length() const {
        return place & 0xFF;
    }
    std::uint32_t at() const {
        return place >> 8;
    }
};

// The text of IDs no longer than a search has room in place.
static_assert(kMaxEntries * (kLongestSearch + 1) < (std::size_t{1} << 24) && kLongestSearch <= 0xFF);

// Invariant: a power of two of slots, at least twice as many as the ends put in, so that
// a probe always meets an empty one.
struct EndTable {
    std::vector<EndSlot> slots;
    int shift = 0;  // 64 less the bits of a slot's index
};

EndTable end_table(std::size_t ends) {
    EndTable table;
    table.slots.resize(std::bit_ceil(2 * ends + 2));
    table.shift = 64 - std::countr_zero(table.slots.size());
    return table;
}

// Most ends are a few bytes: a call of memcmp would cost more than comparing them.
bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The slot of the `length` bytes at `bytes`, of hash `hash`: theirs, or the empty one
// where they would go.
EndSlot& slot_of(EndTable& table, const std::uint8_t* text, const std::uint8_t* bytes, std::size_t length,
                 std::uint64_t hash) {
    const std::size_t mask = table.slots.size() - 1;
    const auto check = static_cast<std::uint32_t>(hash);
    // A polynomial hash of like ends (numbers) falls in a lattice that a product alone
    // leaves in clusters: mixed as MurmurHash3 finishes, every bit moves every other.
    std::uint64_t mixed = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDULL;
    mixed = (mixed ^ (mixed >> 33)) * 0xC4CEB9FE1A85EC53ULL;
    for (std::size_t at = static_cast<std::size_t>((mixed ^ (mixed >> 33)) >> table.shift);; at = (at + 1) & mask) {
        EndSlot& slot = table.slots[at];
        if (slot.length() == 0 ||
            (slot.check == check && slot.length() == length && same_bytes(text + slot.at(), bytes, length))) {
            return slot;
        }
    }
}

// Holds `entry` in `slot` if it may still change: `unheld` counts the ends still short of
// their second holder.
void hold_in(EndSlot& slot, std::size_t entry, std::size_t& unheld) {
    if (slot.length() != 0 && slot.holders.second == kNoEntry) {
        hold(slot.holders, static_cast<std::uint16_t>(entry));
        unheld -= slot.holders.second == kNoEntry ? 0 : 1;
    }
}

// Every window of `length` bytes of every ID at least that long that is an end asked: its
// ID held by the end's slot. An ID of that length whose end is the whole ID has that end
// as its one window, in the slot `slot_at` tells, so it is not looked up again.
// The IDs are taken in entry order, so an end's two holders, once it has them, are its
// last: when all `unheld` ends of the length have them, the rest of the IDs change nothing.
void hold_windows_of_length(EndTable& table, const IdSuffixes& folded, const std::vector<std::uint32_t>& ends_from,
                            const std::vector<std::uint32_t>& slot_at, std::size_t length, std::size_t unheld) {
    const std::uint8_t* const text = folded.text.data();
    std::uint64_t power = 1;  // kBase to the window's length
    for (std::size_t i = 0; i < length; ++i) {
        power *= kBase;
    }
    for (std::size_t e = 0; e + 1 < folded.id_starts.size() && unheld > 0; ++e) {
        const std::size_t id_length = length_of_id(folded, e);
        if (id_length < length) {
            continue;
        }
        if (id_length == length && ends_from[e] == 0) {
            hold_in(table.slots[slot_at[e]], e, unheld);
            continue;
        }
        const std::uint8_t* window = text + folded.id_starts[e];
        const std::uint8_t* const last = text + folded.id_starts[e + 1] - 1 - length;
        std::uint64_t hash = hash_of(window, length);
        for (;; ++window) {
            hold_in(slot_of(table, text, window, length, hash), e, unheld);
            if (window == last) {
                break;
            }
            hash = hash * kBase + std::uint64_t{window[length]} - power * std::uint64_t{window[0]};
        }
    }
}

}  // namespace

std::size_t windows_to_look_at(const std::vector<std::string_view>& ids, const std::vector<std::uint32_t>& ends_from) {
    const LengthsAsked lengths = lengths_asked(ids, ends_from);
    std::size_t windows = 0;
    for (std::size_t asked = 1; asked <= kLongestSearch; ++asked) {
        for (std::size_t length = asked; lengths.asked[asked] && length <= kLongestSearch; ++length) {
            windows += lengths.ids_of_length[length] * (length - asked + 1);
        }
    }
    return windows;
}

EndHolders holders_of_ends(const IdSuffixes& folded, const std::vector<std::uint32_t>& ends_from) {
    const std::uint8_t* const text = folded.text.data();
    const auto end_of = [&](std::size_t e) { return text + folded.id_starts[e] + ends_from[e]; };
    const auto end_length = [&](std::size_t e) { return length_of_id(folded, e) - ends_from[e]; };
    EndTable table = end_table(ends_from.size());
    std::array<std::size_t, kLongestSearch + 1> distinct_of_length{};
    // Each entry's slot, so that its holders are read without looking it up again.
    std::vector<std::uint32_t> slot_at(ends_from.size());
    for (std::size_t e = 0; e < ends_from.size(); ++e) {
        if (const std::size_t length = end_length(e); length > 0) {
            const std::uint64_t hash = hash_of(end_of(e), length);
            EndSlot& slot = slot_of(table, text, end_of(e), length, hash);
            slot_at[e] = static_cast<std::uint32_t>(&slot - table.slots.data());
            if (slot.length() == 0) {
                slot = {static_cast<std::uint32_t>(hash),
                        static_cast<std::uint32_t>(static_cast<std::size_t>(end_of(e) - text) << 8 | length),
                        {}};
                ++distinct_of_length[length];
            }
        }
    }
    for (std::size_t length = 1; length <= kLongestSearch; ++length) {
        if (distinct_of_length[length] > 0) {
            hold_windows_of_length(table, folded, ends_from, slot_at, length, distinct_of_length[length]);
        }
    }
    EndHolders found;
    found.holders.resize(ends_from.size());
    std::size_t ends = 0;
    for (std::size_t e = 0; e < ends_from.size(); ++e) {
        if (const std::size_t length = end_length(e); length > 0) {
            found.holders[e] = table.slots[slot_at[e]].holders;
            ++ends;
        }
    }
    std::size_t distinct = 0;
    for (const std::size_t of_length : distinct_of_length) {
        distinct += of_length;
    }
    found.shared = distinct < ends;
    return found;
}

}  // namespace tolvank
