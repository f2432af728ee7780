// The holders of each ID's end by hashing: the ends in one open-addressing table, then
// every window of each length asked, rolled along every ID, looked up in it.
#include "core/id_windows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "core/rules.hpp"

namespace tolvank {

namespace {

using Lengths = std::array<bool, kLongestSearch + 1>;

std::uint32_t length_of_id(const IdSuffixes& folded, std::size_t entry) {
    return folded.id_starts[entry + 1] - folded.id_starts[entry] - 1;
}

// Which lengths of end are asked, and how many IDs there are of each length; the IDs
// longer than a search, which ask none, only counted with their bytes.
struct LengthsAsked {
    Lengths asked{};
    std::array<std::size_t, kLongestSearch + 1> ids_of_length{};
    std::size_t long_ids = 0;
    std::size_t long_bytes = 0;
};

LengthsAsked lengths_asked(const std::vector<std::string_view>& ids, const std::vector<std::uint32_t>& ends_from) {
    LengthsAsked lengths;
    for (std::size_t e = 0; e < ends_from.size(); ++e) {
        const std::size_t length = ids[e].size();
        assert(ends_from[e] <= length);
        if (length > kLongestSearch) {
            assert(ends_from[e] == length);
            ++lengths.long_ids;
            lengths.long_bytes += length;
            continue;
        }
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

// A polynomial hash of like ends (numbers) falls in a lattice that a product alone
// leaves in clusters: mixed as MurmurHash3 finishes, every bit moves every other.
std::uint64_t mixed(std::uint64_t hash) {
    std::uint64_t bits = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDULL;
    bits = (bits ^ (bits >> 33)) * 0xC4CEB9FE1A85EC53ULL;
    return bits ^ (bits >> 33);
}

// kBase to the `length`-th power: what a byte leaving a window of that length weighed.
std::uint64_t power_of(std::size_t length) {
    std::uint64_t power = 1;
    for (std::size_t i = 0; i < length; ++i) {
        power *= kBase;
    }
    return power;
}

// Calls visit(window, hash) on every window of `length` bytes of ID `entry`, in order, until
// it returns false; `power` is power_of(length), and the ID at least `length` bytes long.
template <typename Visit>
void each_window(const IdSuffixes& folded, std::size_t entry, std::size_t length, std::uint64_t power, Visit visit) {
    const std::uint8_t* window = folded.text.data() + folded.id_starts[entry];
    const std::uint8_t* const last = folded.text.data() + folded.id_starts[entry + 1] - 1 - length;
    std::uint64_t hash = hash_of(window, length);
    for (;; ++window) {
        if (!visit(window, hash) || window == last) {
            return;
        }
        hash = hash * kBase + std::uint64_t{window[length]} - power * std::uint64_t{window[0]};
    }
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

// The text of IDs no longer than a search has room in place; ends_fit_windows() tells
// whether one with longer IDs has.
constexpr std::size_t kPlaces = std::size_t{1} << 24;
static_assert(kMaxEntries * (kLongestSearch + 1) < kPlaces && kLongestSearch <= 0xFF);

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
    for (std::size_t at = static_cast<std::size_t>(mixed(hash) >> table.shift);; at = (at + 1) & mask) {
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
    const std::uint64_t power = power_of(length);
    for (std::size_t e = 0; e + 1 < folded.id_starts.size() && unheld > 0; ++e) {
        const std::size_t id_length = length_of_id(folded, e);
        if (id_length < length) {
            continue;
        }
        if (id_length == length && ends_from[e] == 0) {
            hold_in(table.slots[slot_at[e]], e, unheld);
            continue;
        }
        each_window(folded, e, length, power, [&](const std::uint8_t* window, std::uint64_t hash) {
            hold_in(slot_of(table, text, window, length, hash), e, unheld);
            return true;
        });
    }
}

// One distinct window of kLongestSearch bytes and the entries that hold it; an empty
// slot's place is kNoPlace.
constexpr std::uint32_t kNoPlace = UINT32_MAX;
struct WindowSlot {
    std::uint32_t check = 0;  // the mixed hash's low half
    std::uint32_t at = kNoPlace;
    Holders holders;
};

// Invariant: half as many slots again as the windows put in, at least, so that a probe
// always meets an empty one and few go far; not a power of two, for the room it saves.
struct WindowTable {
    std::vector<WindowSlot> slots;
};

std::size_t window_slots_for(std::size_t windows) {
    return windows + windows / 2 + 1;
}

WindowSlot& window_slot(WindowTable& table, const std::uint8_t* text, const std::uint8_t* window, std::uint64_t hash) {
    const std::uint64_t bits = mixed(hash);
    const std::size_t size = table.slots.size();
    const auto check = static_cast<std::uint32_t>(bits);
    // The high half of the bits times the size, shifted back: a slot of any number of them.
    for (auto at = static_cast<std::size_t>(((bits >> 32) * size) >> 32);; at = at + 1 == size ? 0 : at + 1) {
        WindowSlot& slot = table.slots[at];
        if (slot.at == kNoPlace || (slot.check == check && std::memcmp(text + slot.at, window, kLongestSearch) == 0)) {
            return slot;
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
        if (lengths.asked[asked]) {
            windows += lengths.long_bytes - lengths.long_ids * (asked - 1);
        }
    }
    return windows;
}

bool ends_fit_windows(const IdSuffixes& folded) {
    return folded.text.size() < kPlaces;
}

EndHolders holders_of_ends(const IdSuffixes& folded, const std::vector<std::uint32_t>& ends_from) {
    assert(ends_fit_windows(folded));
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

std::size_t longest_windows(const IdSuffixes& folded) {
    std::size_t windows = 0;
    for (std::size_t e = 0; e + 1 < folded.id_starts.size(); ++e) {
        const std::size_t length = length_of_id(folded, e);
        windows += length >= kLongestSearch ? length - kLongestSearch + 1 : 0;
    }
    return windows;
}

std::optional<std::vector<Holders>> holders_of_long_ids(const IdSuffixes& folded, std::size_t room) {
    const std::size_t slots = window_slots_for(longest_windows(folded));
    if (slots > room / sizeof(WindowSlot)) {
        return std::nullopt;
    }
    const std::uint8_t* const text = folded.text.data();
    const std::size_t entries = folded.id_starts.size() - 1;
    WindowTable table{std::vector<WindowSlot>(slots)};
    const std::uint64_t power = power_of(kLongestSearch);
    // In entry order, so that each window's holders are its two first.
    for (std::size_t e = 0; e < entries; ++e) {
        if (length_of_id(folded, e) >= kLongestSearch) {
            each_window(folded, e, kLongestSearch, power, [&](const std::uint8_t* window, std::uint64_t hash) {
                WindowSlot& slot = window_slot(table, text, window, hash);
                if (slot.at == kNoPlace) {
                    slot = {static_cast<std::uint32_t>(mixed(hash)), static_cast<std::uint32_t>(window - text), {}};
                }
                hold(slot.holders, static_cast<std::uint16_t>(e));
                return true;
            });
        }
    }
    std::vector<Holders> found(entries);
    constexpr auto kQuit = static_cast<std::uint8_t>(kQuitKey);
    for (std::size_t e = 0; e < entries; ++e) {
        if (length_of_id(folded, e) <= kLongestSearch) {
            continue;
        }
        assert(text[folded.id_starts[e + 1] - 1 - kLongestSearch] != kQuit);
        bool first = true;
        each_window(folded, e, kLongestSearch, power, [&](const std::uint8_t* window, std::uint64_t hash) {
            if (*window == kQuit) {
                return true;
            }
            const Holders holders = window_slot(table, text, window, hash).holders;
            if (first) {
                found[e] = holders;
                first = false;
            }
            if (holders.second == kNoEntry) {
                found[e] = {};  // this window finds it alone
                return false;
            }
            return true;
        });
    }
    return found;
}

}  // namespace tolvank
