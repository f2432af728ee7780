// The scanner's mode: a line of keys looked up as one whole ID.
#include "core/scan.hpp"

#include <algorithm>
#include <cassert>

#include "core/byte_rules.hpp"
#include "core/journal_format.hpp"
#include "core/key_source.hpp"
#include "core/rules.hpp"

namespace tolvank {

namespace {

constexpr int kLineFeed = '\n';
constexpr int kBackspace = 0x08;
constexpr int kDelete = 0x7F;

// The index and each lookup hash an ID through this, so `Ab7` and `aB7` get one fingerprint and
// meet in the same run of places.
std::string folded(std::string_view id) {
    std::string bytes(id);
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), fold_case);
    return bytes;
}

// The sizes are compared first because std::equal reads as many bytes of `b` as `a` has.
bool same_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_case(x) == fold_case(y); });
}

// A line cut and then erased to nothing still counts as a line: it is reported unknown rather than
// passed over as empty.
ScanStep line_ended(ScanLine& line, const ScanIndex& index, const Roster& roster) {
    if (line.typed.empty() && !line.too_long) {
        return {};
    }
    ScanStep step = look_up_line(index, roster, std::move(line.typed), line.too_long);
    // A moved-from string may hold anything, so it is emptied explicitly before the next line's
    // keys.
    line.typed.clear();
    line.too_long = false;
    return step;
}

}  // namespace

ScanIndex scan_index_of(const Roster& roster) {
    ScanIndex index;
    index.places.reserve(entry_count(roster));
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        const std::string_view id = id_of(roster, entry);
        index.places.push_back({fingerprint_of(folded(id)), static_cast<std::uint32_t>(entry)});
        index.longest_id = std::max(index.longest_id, id.size());
    }
    // Sorted by hash for the binary search in entries_with_id(); ties go by entry, so equal hashes
    // are visited in table order.
    std::sort(index.places.begin(), index.places.end(), [](const ScanIndex::Place& a, const ScanIndex::Place& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry;
    });
    return index;
}

std::vector<std::size_t> entries_with_id(const ScanIndex& index, const Roster& roster, std::string_view id) {
    const std::uint64_t hash = fingerprint_of(folded(id));
    auto place = std::lower_bound(index.places.begin(), index.places.end(), hash,
                                  [](const ScanIndex::Place& p, std::uint64_t h) { return p.hash < h; });
    std::vector<std::size_t> entries;
    for (; place != index.places.end() && place->hash == hash; ++place) {
        // Different IDs can share a hash, so the IDs themselves decide.
        if (same_folded(id_of(roster, place->entry), id)) {
            // The entry of the very bytes goes first, so that it wins over its case variants.
            entries.insert(id_of(roster, place->entry) == id ? entries.begin() : entries.end(), place->entry);
        }
    }
    return entries;
}

ScanStep look_up_line(const ScanIndex& index, const Roster& roster, std::string typed, bool cut) {
    ScanStep step;
    const std::vector<std::size_t> entries = cut ? std::vector<std::size_t>{} : entries_with_id(index, roster, typed);
    // With `Ab7` and `aB7` in the roster, typing `Ab7` finds the first, while `ab7` matches both
    // exactly in neither case and is reported as several. With `Ab7` alone, `ab7` finds it.
    if (entries.size() == 1 || (!entries.empty() && id_of(roster, entries.front()) == typed)) {
        step.what = Scanned::found;
        step.entry = entries.front();
    } else {
        step.what = entries.empty() ? Scanned::unknown : Scanned::several;
        step.line = std::move(typed);
        step.cut = cut;
    }
    return step;
}

ScanStep feed_scan_key(ScanLine& line, const ScanIndex& index, const Roster& roster, int key) {
    assert(!line.ended);
    ScanStep step;
    // Tested before anything else, so the keys' end is heeded even right after a special key's 0.
    // A line still waiting for its Enter is then not looked up.
    if (key == kEndOfKeys || (key == kQuitConfirmKey && line.typed.size() == 1 && line.typed[0] == kQuitKey)) {
        line.ended = true;
        step.what = Scanned::ended;
        return step;
    }
    // The scan code is swallowed whatever its value, so a 13 or an 8 here neither ends nor
    // shortens the line.
    if (line.after_special) {
        line.after_special = false;
        return step;
    }
    if (key == 0) {
        line.after_special = true;
        return step;
    }
    if (key == kEnterKey || key == kLineFeed) {
        return line_ended(line, index, roster);
    }
    if (key == kBackspace || key == kDelete) {
        if (line.typed.empty()) {
            return step;
        }
        // `too_long` stays set: the bytes dropped cannot come back, so the line remains cut until
        // Enter.
        line.typed.pop_back();
    } else if (line.typed.size() <= index.longest_id) {
        // With a longest ID of 8 bytes, a ninth is still kept, which makes the line unknown by its
        // length yet lets one Backspace mend it; a tenth is dropped.
        line.typed.push_back(static_cast<char>(key));
    } else {
        line.too_long = true;
    }
    step.what = Scanned::typed;
    return step;
}

}  // namespace tolvank
