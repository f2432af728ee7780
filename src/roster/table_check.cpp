#include "table_check.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "rules.hpp"
#include "search.hpp"
#include "suffix_automaton.hpp"
#include "texts.hpp"

namespace tolvank {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// A suffix array over `text`, whose symbols are below `alphabet`, by prefix doubling
// with counting sorts. Each round doubles the length of the prefixes the ranks tell
// apart, and the sorting stops as soon as every suffix has a rank of its own: a few
// rounds for IDs with short common parts, and O(n log n) at the very worst.
std::vector<std::uint32_t> suffix_array(const std::vector<std::uint32_t>& text, std::size_t alphabet,
                                        std::vector<std::uint32_t>& rank) {
    const std::size_t n = text.size();
    std::vector<std::uint32_t> sa(n);
    std::vector<std::uint32_t> order(n);
    std::vector<std::uint32_t> counts(std::max(alphabet, n) + 1);
    // Stable counting sort of `from` by rank into sa.
    const auto sort_by_rank = [&](const std::vector<std::uint32_t>& from, std::size_t classes) {
        std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(classes) + 1, 0);
        for (const std::uint32_t i : from) {
            ++counts[rank[i] + 1];
        }
        std::partial_sum(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(classes) + 1, counts.begin());
        for (const std::uint32_t i : from) {
            sa[counts[rank[i]]++] = i;
        }
    };
    rank = text;
    std::iota(order.begin(), order.end(), 0);
    sort_by_rank(order, alphabet);
    std::vector<std::uint32_t> next(n);
    std::size_t classes = alphabet;
    for (std::size_t k = 0;; k = k == 0 ? 1 : k * 2) {
        if (k > 0) {
            // By the second half first: the suffixes too short to have one, then the rest.
            std::size_t at = 0;
            for (std::size_t i = n - std::min(k, n); i < n; ++i) {
                order[at++] = static_cast<std::uint32_t>(i);
            }
            for (const std::uint32_t i : sa) {
                if (i >= k) {
                    order[at++] = static_cast<std::uint32_t>(i - k);
                }
            }
            sort_by_rank(order, classes);
        }
        const auto second = [&](std::uint32_t i) { return i + k < n ? rank[i + k] : kNone; };
        next[sa[0]] = 0;
        for (std::size_t j = 1; j < n; ++j) {
            const bool same = rank[sa[j]] == rank[sa[j - 1]] && (k == 0 || second(sa[j]) == second(sa[j - 1]));
            next[sa[j]] = next[sa[j - 1]] + (same ? 0 : 1);
        }
        rank.swap(next);
        classes = rank[sa[n - 1]] + std::size_t{1};
        if (classes == n) {
            return sa;
        }
    }
}

// lcp[r]: the length of the common prefix of the suffixes of ranks r - 1 and r (Kasai).
std::vector<std::uint32_t> common_prefixes(const std::vector<std::uint32_t>& text, const std::vector<std::uint32_t>& sa,
                                           const std::vector<std::uint32_t>& rank) {
    const std::size_t n = text.size();
    std::vector<std::uint32_t> lcp(n, 0);
    std::size_t h = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rank[i] == 0) {
            h = 0;
            continue;
        }
        const std::size_t j = sa[rank[i] - 1];
        while (i + h < n && j + h < n && text[i + h] == text[j + h]) {
            ++h;
        }
        lcp[rank[i]] = static_cast<std::uint32_t>(h);
        h = h > 0 ? h - 1 : 0;
    }
    return lcp;
}

// For the suffix of each rank: the longest of its prefixes that also lies in the ID of
// another entry, and the rank of a suffix of that other entry that starts with it.
struct SharedPrefixes {
    std::vector<std::uint32_t> length;
    std::vector<std::uint32_t> other;  // kNone when no other entry shares a byte
};

// Among the suffixes of other entries, the one sharing the longest prefix with a suffix is
// its nearest neighbour of another entry in the suffix array, above or below; walking
// the array once each way carries that neighbour along, so this is linear.
SharedPrefixes shared_prefixes(const std::vector<std::uint32_t>& lcp, const std::vector<std::uint32_t>& owner_of_rank) {
    const std::size_t n = lcp.size();
    std::vector<std::uint32_t> up_length(n, 0);
    std::vector<std::uint32_t> up(n, kNone);
    for (std::size_t r = 1; r < n; ++r) {
        if (owner_of_rank[r - 1] != owner_of_rank[r]) {
            up_length[r] = lcp[r];
            up[r] = static_cast<std::uint32_t>(r - 1);
        } else {
            up_length[r] = std::min(lcp[r], up_length[r - 1]);
            up[r] = up[r - 1];
        }
    }
    SharedPrefixes shared{up_length, up};
    std::uint32_t down_length = 0;
    std::uint32_t down = kNone;
    for (std::size_t r = n; r-- > 0;) {
        if (r + 1 < n) {
            if (owner_of_rank[r + 1] != owner_of_rank[r]) {
                down_length = lcp[r + 1];
                down = static_cast<std::uint32_t>(r + 1);
            } else {
                down_length = std::min(lcp[r + 1], down_length);
            }
        }
        const bool down_wins =
            down != kNone &&
            (shared.other[r] == kNone || down_length > shared.length[r] ||
             (down_length == shared.length[r] && owner_of_rank[down] < owner_of_rank[shared.other[r]]));
        if (down_wins) {
            shared.length[r] = down_length;
            shared.other[r] = down;
        }
    }
    return shared;
}

// An entry with the same ID as another, letter case aside, is best told which one: the
// first such other entry becomes its witness. Such twins cannot be marked either, so they
// are all among `unmarkable`, which is in entry order.
void name_twins(const std::vector<std::string_view>& ids, std::vector<Unmarkable>& unmarkable) {
    std::string folded;
    std::vector<std::size_t> starts;
    for (const Unmarkable& entry : unmarkable) {
        starts.push_back(folded.size());
        std::transform(ids[entry.entry].begin(), ids[entry.entry].end(), std::back_inserter(folded), fold_case);
    }
    const auto folded_id = [&](std::size_t u) {
        return std::string_view(folded).substr(starts[u], ids[unmarkable[u].entry].size());
    };
    // The first two entries of each folded ID.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> first_two;
    first_two.reserve(unmarkable.size());
    for (std::size_t u = 0; u < unmarkable.size(); ++u) {
        const auto [at, added] = first_two.try_emplace(folded_id(u), unmarkable[u].entry, kNone);
        if (!added && at->second.second == kNone) {
            at->second.second = unmarkable[u].entry;
        }
    }
    for (std::size_t u = 0; u < unmarkable.size(); ++u) {
        Unmarkable& entry = unmarkable[u];
        const auto [first, second] = first_two[folded_id(u)];
        const std::size_t twin = first != entry.entry ? first : second;
        if (twin != kNone && entry.witness.has_value()) {
            entry.witness = twin;
            entry.always = true;
        }
    }
}

// An entry can be marked when some typable text finds it alone. Every text that finds it
// is part of a window of its ID that starts at a byte other than '.' and runs for
// kLongestSearch bytes or to the ID's end, and a text that finds it alone still does so
// when made longer; so it can be marked exactly when one such window lies in no other
// ID, that is when the window is longer than the longest prefix of its suffix shared
// with another ID. Those lengths come from one suffix array over all folded IDs, each
// closed by a symbol of its own, so that no common prefix runs from one ID into the
// next: O(n log n) in the bytes of all IDs, where comparing every pair of IDs would be
// quadratic in the entries.
Reachability reachability_by_suffix_array(const std::vector<std::string_view>& ids) {
    std::vector<std::uint32_t> text;
    std::vector<std::uint32_t> starts;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        starts.push_back(static_cast<std::uint32_t>(text.size()));
        for (const char c : ids[e]) {
            text.push_back(static_cast<unsigned char>(fold_case(c)));
        }
        text.push_back(static_cast<std::uint32_t>(256 + e));
    }
    Reachability found;
    if (text.empty()) {
        return found;
    }
    std::vector<std::uint32_t> rank;
    const std::vector<std::uint32_t> sa = suffix_array(text, 256 + ids.size(), rank);
    const std::vector<std::uint32_t> lcp = common_prefixes(text, sa, rank);
    std::vector<std::uint32_t> owner_of_rank(sa.size());
    for (std::size_t r = 0; r < sa.size(); ++r) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), sa[r]);
        owner_of_rank[r] = static_cast<std::uint32_t>(after - starts.begin() - 1);
    }
    const SharedPrefixes shared = shared_prefixes(lcp, owner_of_rank);
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const auto shared_at = [&](std::size_t p) { return shared.length[rank[starts[e] + p]]; };
        const std::size_t first = id.find_first_not_of(kQuitKey);
        bool markable = false;
        for (std::size_t p = first; p < id.size() && !markable; ++p) {
            markable = id[p] != kQuitKey && shared_at(p) < std::min(kLongestSearch, id.size() - p);
        }
        if (!markable) {
            Unmarkable entry{e, std::nullopt, false};
            if (first != std::string_view::npos) {
                const std::uint32_t other = shared.other[rank[starts[e] + first]];
                entry.witness = owner_of_rank[other];
                entry.always = shared_at(first) >= id.size() - first;
            }
            found.unmarkable.push_back(entry);
            continue;
        }
        // Typed from its first key, the ID opens the question at its shortest prefix that
        // lies in no other ID; the keys after that answer the question, not the search.
        const std::size_t opens_at = std::size_t{shared_at(0)} + 1;
        if (id.front() == kQuitKey || opens_at >= id.size() || opens_at > kLongestSearch) {
            continue;
        }
        const std::size_t answer = id.find_first_of(kMarkKeys, opens_at);
        if (answer != std::string_view::npos) {
            found.early.push_back({e, opens_at, answer});
        }
    }
    name_twins(ids, found.unmarkable);
    return found;
}

// The folded IDs laid end to end.
struct HashedIds {
    std::string text;
    std::vector<std::uint32_t> starts;  // one more than there are IDs
    std::size_t budget = 0;             // windows that may still be hashed
};

// Modulo 2^64; a window and a text of one hash are compared byte by byte before they count
// as equal, so a collision costs a comparison, never a wrong answer.
constexpr std::uint64_t kHashBase = 0x9E3779B97F4A7C15ULL;

constexpr std::uint64_t kHashBase2 = kHashBase * kHashBase;
constexpr std::uint64_t kHashBase3 = kHashBase2 * kHashBase;
constexpr std::uint64_t kHashBase4 = kHashBase3 * kHashBase;

std::uint64_t symbol(const HashedIds& ids, std::size_t at) {
    return static_cast<unsigned char>(ids.text[at]) + std::uint64_t{1};
}

// Four bytes a step, whose products do not wait for one another: IDs that share a long
// part are hashed whole, many times over.
std::uint64_t hash_of(const HashedIds& ids, std::size_t at, std::size_t length) {
    std::uint64_t hash = 0;
    std::size_t i = at;
    for (; i + 4 <= at + length; i += 4) {
        hash = hash * kHashBase4 + symbol(ids, i) * kHashBase3 + symbol(ids, i + 1) * kHashBase2 +
               symbol(ids, i + 2) * kHashBase + symbol(ids, i + 3);
    }
    for (; i < at + length; ++i) {
        hash = hash * kHashBase + symbol(ids, i);
    }
    return hash;
}

// Does another entry's ID hold the `length` bytes of entry `entry`'s ID from `from`?
// `holder` is the first such entry, once found.
struct Question {
    std::uint32_t entry = 0;
    std::uint32_t from = 0;
    std::uint32_t length = 0;
    std::uint32_t holder = kNone;
};

// How many windows of each length up to kLongestSearch the IDs have: an ID of length L
// has L - l + 1 of length l, added up from the IDs' lengths.
std::vector<std::size_t> window_counts(const HashedIds& hashed) {
    std::vector<std::size_t> ids_from(kLongestSearch + 2, 0);    // IDs of at least this length
    std::vector<std::size_t> bytes_from(kLongestSearch + 2, 0);  // their lengths + 1, added up
    for (std::size_t e = 0; e + 1 < hashed.starts.size(); ++e) {
        const std::size_t length = hashed.starts[e + 1] - hashed.starts[e];
        ++ids_from[std::min(length, kLongestSearch + 1)];
        bytes_from[std::min(length, kLongestSearch + 1)] += length + 1;
    }
    std::vector<std::size_t> windows(kLongestSearch + 1, 0);
    for (std::size_t length = kLongestSearch + 1; length-- > 1;) {
        ids_from[length] += ids_from[length + 1];
        bytes_from[length] += bytes_from[length + 1];
        windows[length] = bytes_from[length] - length * ids_from[length];
    }
    return windows;
}

// The distinct texts asked about at one length, in a small table by hash, each with the
// first two entries found to hold it.
struct AskedTexts {
    struct Text {
        std::uint32_t at = 0;  // where it is in HashedIds::text
        std::uint32_t holders[2] = {kNone, kNone};
        std::uint32_t next = kNone;  // the next text of the same hash
    };
    // A slot's hash beside its first text, so that a look-up touches one place.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t first = kNone;
    };
    std::vector<Slot> slots;  // a power of two of them, at most half in use
    std::vector<Text> texts;
    // For an entry that asked about its whole ID, which is then its only window of this
    // length, the text of that: a table of IDs of one width needs no look-up for those.
    std::vector<std::uint32_t> whole_id;
};

AskedTexts::Slot& slot_of(AskedTexts& asked, std::uint64_t hash) {
    const std::size_t mask = asked.slots.size() - 1;
    std::size_t i = (hash ^ (hash >> 29)) & mask;
    while (asked.slots[i].first != kNone && asked.slots[i].hash != hash) {
        i = (i + 1) & mask;
    }
    return asked.slots[i];
}

bool same_text(const HashedIds& ids, std::size_t a, std::size_t b, std::size_t length) {
    return ids.text.compare(a, length, ids.text, b, length) == 0;
}

// The texts of the questions `asked`, all of `length` bytes; text_of[k] is the text of
// the k-th of them.
AskedTexts texts_asked(const HashedIds& ids, const std::vector<Question>& questions,
                       const std::vector<std::uint32_t>& asked, std::size_t length,
                       std::vector<std::uint32_t>& text_of) {
    AskedTexts texts;
    texts.slots.resize(std::bit_ceil(2 * asked.size()));
    texts.whole_id.assign(ids.starts.size() - 1, kNone);
    text_of.resize(asked.size());
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const std::uint32_t at = ids.starts[questions[asked[k]].entry] + questions[asked[k]].from;
        const std::uint64_t hash = hash_of(ids, at, length);
        AskedTexts::Slot& slot = slot_of(texts, hash);
        std::uint32_t t = slot.first;
        while (t != kNone && !same_text(ids, texts.texts[t].at, at, length)) {
            t = texts.texts[t].next;
        }
        if (t == kNone) {
            t = static_cast<std::uint32_t>(texts.texts.size());
            texts.texts.push_back({at, {kNone, kNone}, slot.first});
            slot = {hash, t};
        }
        text_of[k] = t;
        const Question& question = questions[asked[k]];
        if (question.from == 0 && ids.starts[question.entry] + length == ids.starts[question.entry + 1]) {
            texts.whole_id[question.entry] = t;
        }
    }
    return texts;
}

// Looks up every window of `length` bytes of every ID, in entry order, and keeps the
// first two entries that hold each text asked about. Each window's hash comes from the
// one before: the byte that leaves, the byte that comes.
void find_holders(const HashedIds& ids, std::size_t length, AskedTexts& asked) {
    std::uint64_t leaving = 1;
    for (std::size_t i = 0; i < length; ++i) {
        leaving *= kHashBase;
    }
    for (std::size_t e = 0; e + 1 < ids.starts.size(); ++e) {
        if (ids.starts[e] + length > ids.starts[e + 1]) {
            continue;
        }
        if (const std::uint32_t t = asked.whole_id[e]; t != kNone) {
            std::uint32_t* holders = asked.texts[t].holders;
            if (holders[1] == kNone && holders[0] != e) {
                holders[holders[0] == kNone ? 0 : 1] = static_cast<std::uint32_t>(e);
            }
            continue;
        }
        std::uint64_t hash = hash_of(ids, ids.starts[e], length);
        for (std::size_t at = ids.starts[e];; ++at) {
            for (std::uint32_t t = slot_of(asked, hash).first; t != kNone; t = asked.texts[t].next) {
                std::uint32_t* holders = asked.texts[t].holders;
                if (holders[1] == kNone && holders[0] != e && same_text(ids, asked.texts[t].at, at, length)) {
                    holders[holders[0] == kNone ? 0 : 1] = static_cast<std::uint32_t>(e);
                }
            }
            if (at + length == ids.starts[e + 1]) {
                break;
            }
            hash = hash * kHashBase + static_cast<unsigned char>(ids.text[at + length]) + 1 -
                   leaving * (static_cast<unsigned char>(ids.text[at]) + 1);
        }
    }
}

// Answers every question, a length at a time: the distinct texts asked about at one
// length go into a small table by hash, and every window of that length in every ID is
// looked up in it, keeping the first two entries that hold each text; the first of those
// that is not the asking entry answers it. Each window costs one look-up, however many
// entries ask about one text. False, with questions left unanswered, when that would
// cost more than the budget allows.
bool answer(HashedIds& ids, std::vector<Question>& questions) {
    std::vector<std::vector<std::uint32_t>> by_length(kLongestSearch + 1);
    for (std::size_t q = 0; q < questions.size(); ++q) {
        by_length[questions[q].length].push_back(static_cast<std::uint32_t>(q));
    }
    const std::vector<std::size_t> windows = window_counts(ids);
    for (std::size_t length = 1; length <= kLongestSearch; ++length) {
        const std::vector<std::uint32_t>& asked = by_length[length];
        if (asked.empty()) {
            continue;
        }
        // Each question's text is hashed once too, four bytes a step.
        const std::size_t cost = windows[length] + asked.size() * length / 4;
        if (cost > ids.budget) {
            return false;
        }
        ids.budget -= cost;
        std::vector<std::uint32_t> text_of;
        AskedTexts texts = texts_asked(ids, questions, asked, length, text_of);
        find_holders(ids, length, texts);
        for (std::size_t k = 0; k < asked.size(); ++k) {
            Question& question = questions[asked[k]];
            const std::uint32_t* holders = texts.texts[text_of[k]].holders;
            question.holder = holders[0] != question.entry ? holders[0] : holders[1];
        }
    }
    return true;
}

Question question_about(std::size_t e, std::size_t from, std::size_t length) {
    return {static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(length), kNone};
}

// Asking about each short ID whole costs a pass over the windows of every length those
// IDs have. When that is over the budget (IDs of many lengths), each is asked first about
// its last power-of-two bytes, a few lengths for all, and whole only when that part lies
// in another ID.
bool by_parts_is_cheaper(const HashedIds& hashed, const std::vector<std::string_view>& ids) {
    const std::vector<std::size_t> windows = window_counts(hashed);
    std::vector<bool> length_asked(kLongestSearch + 1, false);
    for (const std::string_view id : ids) {
        const std::size_t first = id.find_first_not_of(kQuitKey);
        if (first != std::string_view::npos && id.size() - first <= kLongestSearch) {
            length_asked[id.size() - first] = true;
        }
    }
    std::size_t whole_cost = 0;
    for (std::size_t length = 1; length <= kLongestSearch; ++length) {
        whole_cost += length_asked[length] ? windows[length] : 0;
    }
    return whole_cost > hashed.budget;
}

// The first question about each ID: the part from its first typable byte when that fits a
// search (or, `by_parts`, its last power-of-two bytes first, marked in `probed`); for a
// longer ID its last full window, where IDs tend to differ.
std::vector<Question> first_questions(const std::vector<std::string_view>& ids, bool by_parts,
                                      std::vector<bool>& probed) {
    std::vector<Question> questions;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const std::size_t first = id.find_first_not_of(kQuitKey);
        const std::size_t rest = first == std::string_view::npos ? 0 : id.size() - first;
        const std::size_t part = std::bit_floor(rest);
        if (by_parts && part < rest && rest <= kLongestSearch && id[id.size() - part] != kQuitKey) {
            questions.push_back(question_about(e, id.size() - part, part));
            probed[e] = true;
        } else if (first != std::string_view::npos && rest <= kLongestSearch) {
            questions.push_back(question_about(e, first, rest));
        } else if (first != std::string_view::npos && id[id.size() - kLongestSearch] != kQuitKey) {
            questions.push_back(question_about(e, id.size() - kLongestSearch, kLongestSearch));
        }
    }
    return questions;
}

// For a long ID not yet known to be markable: every full window from a typable byte, and
// its longest typable tail shorter than a search. first_window[e]: where its go in
// `questions`.
void ask_about_long_ids(const std::vector<std::string_view>& ids, const std::vector<bool>& markable,
                        std::vector<Question>& questions, std::vector<std::uint32_t>& first_window) {
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const std::size_t first = id.find_first_not_of(kQuitKey);
        if (markable[e] || first == std::string_view::npos || id.size() - first <= kLongestSearch) {
            continue;
        }
        first_window[e] = static_cast<std::uint32_t>(questions.size());
        for (std::size_t p = first; p + kLongestSearch <= id.size(); ++p) {
            if (id[p] != kQuitKey) {
                questions.push_back(question_about(e, p, kLongestSearch));
            }
        }
        const std::size_t tail = id.find_first_not_of(kQuitKey, id.size() - kLongestSearch + 1);
        if (tail != std::string_view::npos) {
            questions.push_back(question_about(e, tail, id.size() - tail));
        }
    }
}

// Which entries can be marked; those that cannot go to `unmarkable`, in entry order. An
// ID whose part from its first byte other than '.' fits a search can be marked exactly
// when that part lies in no other ID. A longer one, when one of its windows of the longest
// search from a typable byte does, or its longest typable tail shorter than that (every
// shorter text lies in one of these); its last full window is asked about first, and the
// rest only when that lies in another. False when the hashing would cost too much.
// `also` are asked in the first round too, and answered there, since questions of one
// length share one pass over the windows. `by_parts`: each short ID is asked about its
// last part first, whatever the cost of asking about it whole.
bool find_unmarkable(HashedIds& hashed, const std::vector<std::string_view>& ids, std::vector<bool>& markable,
                     std::vector<Unmarkable>& unmarkable, std::vector<Question>& also, bool by_parts) {
    std::vector<bool> probed(ids.size(), false);
    std::vector<Question> first_round = first_questions(ids, by_parts || by_parts_is_cheaper(hashed, ids), probed);
    const std::size_t own = first_round.size();
    first_round.insert(first_round.end(), also.begin(), also.end());
    if (!answer(hashed, first_round)) {
        return false;
    }
    std::copy(first_round.begin() + static_cast<std::ptrdiff_t>(own), first_round.end(), also.begin());
    first_round.resize(own);
    std::vector<std::uint32_t> short_holder(ids.size(), kNone);
    std::vector<Question> second_round;  // the short IDs whose last part lies in another, whole
    for (const Question& q : first_round) {
        markable[q.entry] = markable[q.entry] || q.holder == kNone;
        if (!probed[q.entry]) {
            short_holder[q.entry] = q.holder;
        } else if (q.holder != kNone) {
            const std::size_t first = ids[q.entry].find_first_not_of(kQuitKey);
            second_round.push_back(question_about(q.entry, first, ids[q.entry].size() - first));
        }
    }
    const std::size_t short_ones = second_round.size();
    std::vector<std::uint32_t> first_window(ids.size(), kNone);
    ask_about_long_ids(ids, markable, second_round, first_window);
    if (!answer(hashed, second_round)) {
        return false;
    }
    for (std::size_t i = 0; i < second_round.size(); ++i) {
        const Question& q = second_round[i];
        markable[q.entry] = markable[q.entry] || q.holder == kNone;
        if (i < short_ones) {
            short_holder[q.entry] = q.holder;
        }
    }
    const std::string_view text = hashed.text;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::size_t first = ids[e].find_first_not_of(kQuitKey);
        if (markable[e]) {
            continue;
        }
        if (first == std::string_view::npos) {
            unmarkable.push_back({e, std::nullopt, false});
        } else if (first_window[e] == kNone) {
            unmarkable.push_back({e, short_holder[e], true});
        } else {
            const std::uint32_t holder = second_round[first_window[e]].holder;
            const std::string_view other = text.substr(hashed.starts[holder], ids[holder].size());
            const std::string_view rest = text.substr(hashed.starts[e] + first, ids[e].size() - first);
            unmarkable.push_back({e, holder, other.find(rest) != std::string_view::npos});
        }
    }
    return true;
}

// The same answers as the suffix array, from questions of whether a text lies in another
// ID (find_unmarkable): the question opens early exactly when the ID's prefix up to its
// last + or - lies in no other, at the shortest prefix that lies in no other (found by
// halving, all such IDs at once). IDs of one width ask questions of few lengths, and the
// windows of each length are hashed once: far less work than sorting every suffix.
// Nothing when that would hash too many windows: the suffix array does it then.
std::optional<Reachability> reachability_by_hashing(const std::vector<std::string_view>& ids, bool by_parts,
                                                    bool unbounded = false) {
    HashedIds hashed;
    hashed.starts.reserve(ids.size() + 1);
    hashed.starts.push_back(0);
    std::size_t bytes = 0;
    for (const std::string_view id : ids) {
        bytes += id.size();
        hashed.starts.push_back(static_cast<std::uint32_t>(bytes));
    }
    hashed.text.resize(bytes);
    for (std::size_t e = 0; e < ids.size(); ++e) {
        std::transform(ids[e].begin(), ids[e].end(), hashed.text.begin() + hashed.starts[e], fold_case);
    }
    // About what the suffix array would cost: a window hashed and looked up costs a few
    // nanoseconds, a byte through the prefix doubling some hundred.
    hashed.budget = unbounded ? SIZE_MAX / 2 : 16 * hashed.text.size() + (std::size_t{1} << 16);
    Reachability found;
    std::vector<bool> markable(ids.size(), false);
    // The prefixes up to the last + or -; then, for those of IDs that can be marked and
    // that lie in no other ID, shorter and shorter prefixes until the shortest such.
    std::vector<Question> prefixes;
    std::vector<std::uint32_t> shared;  // a prefix this long lies in another ID
    std::vector<std::uint32_t> alone;   // a prefix this long lies in no other ID
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const std::size_t last_answer = id.find_last_of(kMarkKeys);
        if (!id.empty() && id.front() != kQuitKey && last_answer != std::string_view::npos && last_answer > 0) {
            prefixes.push_back({static_cast<std::uint32_t>(e), 0,
                                static_cast<std::uint32_t>(std::min(last_answer, kLongestSearch)), kNone});
        }
    }
    if (!find_unmarkable(hashed, ids, markable, found.unmarkable, prefixes, by_parts)) {
        return std::nullopt;
    }
    std::erase_if(prefixes, [&](const Question& q) { return !markable[q.entry]; });
    std::erase_if(prefixes, [](const Question& q) { return q.holder != kNone; });
    for (const Question& q : prefixes) {
        shared.push_back(0);
        alone.push_back(q.length);
    }
    for (bool halving = true; halving;) {
        halving = false;
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            prefixes[i].length = shared[i] + (alone[i] - shared[i]) / 2;
            prefixes[i].holder = kNone;
            halving = halving || alone[i] - shared[i] > 1;
        }
        if (!halving) {
            break;
        }
        std::vector<Question> halves;
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (alone[i] - shared[i] > 1) {
                halves.push_back(prefixes[i]);
            }
        }
        if (!answer(hashed, halves)) {
            return std::nullopt;
        }
        for (std::size_t i = 0, h = 0; i < prefixes.size(); ++i) {
            if (alone[i] - shared[i] > 1) {
                (halves[h++].holder != kNone ? shared[i] : alone[i]) = prefixes[i].length;
            }
        }
    }
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const std::string_view id = ids[prefixes[i].entry];
        found.early.push_back({prefixes[i].entry, alone[i], id.find_first_of(kMarkKeys, alone[i])});
    }
    name_twins(ids, found.unmarkable);
    return found;
}

// The entry of lowest index other than `entry` among `holders`; kNoEntry when none.
std::uint16_t other_than(Holders holders, std::size_t entry) {
    return holders.first != entry ? holders.first : holders.second;
}

// Every text that finds an entry lies in a window of its ID that starts at a byte other
// than '.' and runs for kLongestSearch bytes or to the ID's end, and a text that finds it
// alone still does when made longer: so it can be marked exactly when one such window lies
// in no other ID. Past the full windows, the longest such tail holds every shorter one.
bool can_be_marked(const SuffixAutomaton& automaton, std::size_t entry, std::string_view id, std::size_t first) {
    const auto shared_before = [&](std::size_t end) {
        return std::size_t{automaton.shared_length[automaton.prefix_state[automaton.id_starts[entry] + end - 1]]};
    };
    for (std::size_t p = first; p + kLongestSearch <= id.size(); ++p) {
        if (id[p] != kQuitKey && shared_before(p + kLongestSearch) < kLongestSearch) {
            return true;
        }
    }
    const std::size_t tail =
        id.find_first_not_of(kQuitKey, std::max(first, id.size() + 1 - std::min(id.size() + 1, kLongestSearch)));
    return tail != std::string_view::npos && shared_before(id.size()) < id.size() - tail;
}

// Typed from its first key, the ID opens the question at its shortest prefix that lies in
// no other ID; the keys after that answer the question, not the search.
std::optional<EarlyQuestion> early_question(const SuffixAutomaton& automaton, std::size_t entry, std::string_view id) {
    const std::size_t last_answer = id.find_last_of(kMarkKeys);
    if (id.front() == kQuitKey || last_answer == std::string_view::npos) {
        return std::nullopt;
    }
    for (std::size_t typed = 1; typed <= std::min(last_answer, kLongestSearch); ++typed) {
        const std::uint32_t state = automaton.prefix_state[automaton.id_starts[entry] + typed - 1];
        if (automaton.states[state].holders.second == kNoEntry) {
            return EarlyQuestion{entry, typed, id.find_first_of(kMarkKeys, typed)};
        }
    }
    return std::nullopt;
}

// Why an entry cannot be marked: the first other entry that the first text the operator
// could try also finds, as the search lists them, and whether that one holds the whole
// ID from there.
Unmarkable why_unmarkable(const SuffixAutomaton& automaton, std::size_t entry, std::string_view id, std::size_t first) {
    const std::size_t tried = std::min(kLongestSearch, id.size() - first);
    const std::uint16_t witness =
        other_than(automaton.states[state_of_part(automaton, entry, first + tried, tried)].holders, entry);
    assert(witness != kNoEntry);
    const std::uint16_t holds_rest =
        other_than(automaton.states[state_of_part(automaton, entry, id.size(), id.size() - first)].holders, entry);
    return {entry, witness, holds_rest == witness};
}

Reachability reachability_by_automaton(const std::vector<std::string_view>& ids) {
    const SuffixAutomaton automaton = suffix_automaton(ids);
    Reachability found;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        const std::string_view id = ids[e];
        const std::size_t first = id.find_first_not_of(kQuitKey);
        if (first == std::string_view::npos) {
            found.unmarkable.push_back({e, std::nullopt, false});
        } else if (!can_be_marked(automaton, e, id, first)) {
            found.unmarkable.push_back(why_unmarkable(automaton, e, id, first));
        } else if (const std::optional<EarlyQuestion> early = early_question(automaton, e, id)) {
            found.early.push_back(*early);
        }
    }
    name_twins(ids, found.unmarkable);
    return found;
}

}  // namespace

Reachability reachability(const std::vector<std::string_view>& ids, ReachabilityMethod method) {
    if (method == ReachabilityMethod::automaton) {
        return reachability_by_automaton(ids);
    }
    if (method == ReachabilityMethod::hashing) {
        return *reachability_by_hashing(ids, false, true);
    }
    if (method != ReachabilityMethod::suffix_array) {
        if (std::optional<Reachability> found = reachability_by_hashing(ids, method == ReachabilityMethod::by_parts)) {
            return std::move(*found);
        }
    }
    return reachability_by_suffix_array(ids);
}

namespace {

// How much of the start of a table is looked at for the signs of UTF-16.
constexpr std::size_t kSniffed = 512;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One line of the table as the loader splits it.
struct LineFields {
    std::string_view id;
    std::string_view name;
    std::string_view dropped;  // from a third field to the end of the last
    bool zero_byte = false;
};

std::string_view next_word(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

LineFields split_line(std::string_view line) {
    LineFields fields;
    const std::size_t zero = line.find('\0');
    fields.zero_byte = zero != std::string_view::npos;
    const std::string_view text = line.substr(0, zero);
    std::size_t at = 0;
    fields.id = next_word(text, at);
    fields.name = next_word(text, at);
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    std::size_t end = text.size();
    while (end > at && is_space(text[end - 1])) {
        --end;
    }
    fields.dropped = text.substr(at, end - at);
    return fields;
}

// The text of `format` with `args`; the format is always one of the check's texts.
template <typename... Args>
std::string printed(const char* format, Args... args) {
    // Most findings fit here, and are then formatted once.
    char most[512];
    const int size = std::snprintf(most, sizeof most, format, args...);
    if (size <= 0) {
        return {};
    }
    if (static_cast<std::size_t>(size) < sizeof most) {
        return {most, static_cast<std::size_t>(size)};
    }
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

int length_of(std::string_view field) {
    return static_cast<int>(std::min<std::size_t>(field.size(), INT32_MAX));
}

// The file as DOS text mode reads it: up to the first Ctrl-Z, without carriage returns.
// A CR that only comes before a line feed or the end is trailing whitespace to the
// fields, no different from a dropped one: when every CR is such, the bytes serve as
// they are, and `copy` is left empty.
std::string_view dos_text(std::string_view bytes, std::string& copy) {
    const std::string_view read = bytes.substr(0, bytes.find(kCtrlZ));
    bool in_place = true;
    for (std::size_t cr = read.find('\r'); cr != std::string_view::npos && in_place; cr = read.find('\r', cr)) {
        cr = read.find_first_not_of('\r', cr);
        in_place = cr == std::string_view::npos || read[cr] == '\n';
    }
    if (in_place) {
        return read;
    }
    copy.assign(read);
    copy.erase(std::remove(copy.begin(), copy.end(), '\r'), copy.end());
    return copy;
}

bool utf16_zeros(std::string_view bytes) {
    const std::string_view start = bytes.substr(0, kSniffed);
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < start.size(); ++i) {
        zeros[i % 2] += start[i] == '\0' ? 1 : 0;
    }
    const std::size_t most = std::max(zeros[0], zeros[1]);
    const std::size_t least = std::min(zeros[0], zeros[1]);
    return most >= 2 && most * 4 >= start.size() / 2 && least * 8 <= most;
}

// The signs that the table was saved in another format than plain text lines. Returns
// true when it is UTF-16 text.
bool find_other_formats(std::string_view bytes, const std::vector<std::string_view>& first_fields,
                        std::vector<Finding>& findings) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) {
        findings.push_back({1, text::kUtf8Mark});
    }
    const bool utf16_mark = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    const bool utf16 = utf16_mark || utf16_zeros(bytes);
    if (utf16_mark) {
        findings.push_back({1, text::kUtf16Mark});
    } else if (utf16) {
        findings.push_back({0, text::kUtf16Zeros});
    }
    const auto every_id_holds = [&](char c) {
        return !first_fields.empty() && std::all_of(first_fields.begin(), first_fields.end(), [c](std::string_view id) {
            return id.find(c) != std::string_view::npos;
        });
    };
    if (every_id_holds(',')) {
        findings.push_back({0, text::kCommas});
    } else if (every_id_holds(';')) {
        findings.push_back({0, text::kSemicolons});
    }
    const std::string_view read = bytes.substr(0, bytes.find(kCtrlZ));
    // A CR of UTF-16 text is followed by a zero byte.
    for (std::size_t cr = read.find('\r'); cr != std::string_view::npos; cr = read.find('\r', cr + 1)) {
        if (cr + 1 < read.size() && read[cr + 1] != '\n' && read[cr + 1] != '\r' && read[cr + 1] != '\0') {
            findings.push_back({0, text::kCrAlone});
            break;
        }
    }
    return utf16;
}

// What the lines themselves say: each reason the table is abnormal and each part of a
// line the loader leaves out. Returns the line of each entry, in entry order.
// `whole`: the text is the whole table, not what came before a read error.
std::vector<std::size_t> check_lines(std::string_view text, bool whole, TableCheck& check,
                                     std::vector<std::string_view>& first_fields) {
    std::vector<std::size_t> entry_lines;
    std::vector<std::size_t> blank_lines;  // since the last entry
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        const LineFields fields = split_line(text.substr(start, feed - start));
        start = feed + 1;
        ++number;
        if (fields.zero_byte) {
            check.findings.push_back({number, text::kZeroByte});
        }
        if (fields.id.empty()) {
            blank_lines.push_back(number);
            continue;
        }
        first_fields.push_back(fields.id);
        if (fields.name.empty()) {
            check.findings.push_back({number, printed(text::kOneField, length_of(fields.id), fields.id.data())});
            check.abnormal = true;
            continue;
        }
        for (const std::size_t blank : blank_lines) {
            check.findings.push_back({blank, printed(text::kBlankLine, number)});
            check.abnormal = true;
        }
        blank_lines.clear();
        entry_lines.push_back(number);
        if (entry_lines.size() == kMaxEntries + 1) {
            check.findings.push_back({number, printed(text::kTooManyEntries, kMaxEntries + 1, kMaxEntries)});
            check.abnormal = true;
        }
        if (!fields.dropped.empty()) {
            check.findings.push_back(
                {number, printed(text::kExtraFields, length_of(fields.dropped), fields.dropped.data())});
        }
    }
    if (entry_lines.empty() && whole) {
        check.findings.push_back({0, text::kNoEntries});
        check.abnormal = true;
    }
    return entry_lines;
}

// The findings about the entries of a loaded table that cannot be marked, or that open
// the question before their ID is typed in full.
void check_entries(const Roster& roster, const std::vector<std::size_t>& entry_lines, TableCheck& check) {
    std::vector<std::string_view> ids;
    for (std::size_t e = 0; e < entry_count(roster); ++e) {
        ids.push_back(id_of(roster, e));
    }
    const auto line_of = [&](std::size_t e) { return e < entry_lines.size() ? entry_lines[e] : 0; };
    const Reachability found = reachability(ids);
    for (const Unmarkable& entry : found.unmarkable) {
        const std::string_view id = ids[entry.entry];
        std::string text;
        if (!entry.witness.has_value()) {
            text = printed(text::kNeverFound, length_of(id), id.data(), kQuitKey);
        } else {
            const std::string_view other = ids[*entry.witness];
            text = entry.always ? printed(text::kAlwaysWith, length_of(id), id.data(), length_of(other), other.data(),
                                          line_of(*entry.witness))
                                : printed(text::kNeverAlone, length_of(id), id.data(), kLongestSearch, length_of(other),
                                          other.data(), line_of(*entry.witness));
        }
        check.findings.push_back({line_of(entry.entry), text});
    }
    for (const EarlyQuestion& early : found.early) {
        const std::string_view id = ids[early.entry];
        check.findings.push_back({line_of(early.entry), printed(text::kEarlyQuestion, length_of(id), id.data(),
                                                                static_cast<int>(early.opens_at), id.data(),
                                                                early.answer + 1, 1, id.data() + early.answer)});
    }
    check.unmarkable = found.unmarkable.size();
}

}  // namespace

TableCheck check_table_bytes(std::string_view bytes, bool read_error, const Roster* loaded) {
    TableCheck check;
    std::string copy;
    const std::string_view text = dos_text(bytes, copy);
    // The loader leaves out a UTF-8 byte order mark at the very start of the table.
    const std::size_t mark = bytes.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    std::vector<std::string_view> first_fields;
    const std::vector<std::size_t> entry_lines = check_lines(text.substr(mark), !read_error, check, first_fields);
    check.entries = entry_lines.size();
    // The signs of another format come first on their line: they explain the rest.
    std::vector<Finding> formats;
    if (find_other_formats(bytes, first_fields, formats)) {
        // In UTF-16 text every other byte is zero: the one finding says it all.
        std::erase_if(check.findings, [](const Finding& finding) { return finding.text == text::kZeroByte; });
    }
    check.findings.insert(check.findings.begin(), formats.begin(), formats.end());
    if (read_error) {
        check.findings.push_back({0, text::kReadError});
    }
    if (loaded != nullptr && !read_error) {
        check_entries(*loaded, entry_lines, check);
    } else {
        if (!check.abnormal && !read_error) {
            check.findings.push_back({0, text::kDoesNotLoad});
        }
        check.abnormal = true;
        check.unmarkable = check.entries;
    }
    std::stable_sort(check.findings.begin(), check.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return check;
}

}  // namespace tolvank
