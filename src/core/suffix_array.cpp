// The suffix array of the folded IDs by induced sorting (SA-IS), the common prefixes of
// neighbours (Kasai), and the questions the table check asks of them.
#include "core/suffix_array.hpp"

#include <algorithm>
#include <new>
#include <numeric>

#include "core/rules.hpp"
#include "core/search.hpp"

namespace tolvank {

namespace {

using Index = std::int32_t;

// Places the suffixes that start at `lms` (left-most S-type places, in the order given)
// and induces the order of all the others from them: L-type places from left to right,
// S-type from right to left.
template <typename Symbol>
void induce(std::span<const Symbol> s, const std::vector<std::uint8_t>& s_type, const std::vector<Index>& bucket_s,
            const std::vector<Index>& bucket_l, const std::vector<Index>& lms, std::vector<Index>& sa) {
    const auto n = static_cast<Index>(s.size());
    std::fill(sa.begin(), sa.end(), -1);
    std::vector<Index> next(bucket_s);
    for (const Index place : lms) {
        if (place != n) {
            sa[static_cast<std::size_t>(next[static_cast<std::size_t>(s[static_cast<std::size_t>(place)])]++)] = place;
        }
    }
    next = bucket_l;
    const auto symbol = [&](Index at) { return static_cast<std::size_t>(s[static_cast<std::size_t>(at)]); };
    sa[static_cast<std::size_t>(next[symbol(n - 1)]++)] = n - 1;
    for (std::size_t i = 0; i < sa.size(); ++i) {
        const Index v = sa[i];
        if (v >= 1 && !s_type[static_cast<std::size_t>(v - 1)]) {
            sa[static_cast<std::size_t>(next[symbol(v - 1)]++)] = v - 1;
        }
    }
    next = bucket_l;
    for (std::size_t i = sa.size(); i-- > 0;) {
        const Index v = sa[i];
        if (v >= 1 && s_type[static_cast<std::size_t>(v - 1)]) {
            sa[static_cast<std::size_t>(--next[symbol(v - 1) + 1])] = v - 1;
        }
    }
}

// A place's type: 0 for L-type, else S-type, and kLms too when it is a left-most S-type one
// (S-type after an L-type), marked once the types are known so that one read tells it.
constexpr std::uint8_t kSType = 1;
constexpr std::uint8_t kLms = 2;

// Whether the suffix at `place` is a left-most S-type one, from the marks.
inline bool is_lms(const std::vector<std::uint8_t>& s_type, std::size_t place) {
    return place < s_type.size() && (s_type[place] & kLms) != 0;
}

// The end of the LMS substring at `place`: the next LMS place, or the text's end.
inline std::size_t lms_end(const std::vector<std::uint8_t>& s_type, std::size_t place) {
    std::size_t end = place + 1;
    while (end < s_type.size() && (s_type[end] & kLms) == 0) {
        ++end;
    }
    return end;
}

// The names of the LMS substrings, in the order of `lms` (the text's): equal substrings get
// equal names, in the order of `sorted`. `room` holds at least half the text's places,
// for the names by place while they are given; LMS places are at least two apart.
template <typename Symbol>
std::vector<Index> name_lms_substrings(std::span<const Symbol> s, const std::vector<std::uint8_t>& s_type,
                                       const std::vector<Index>& lms, const std::vector<Index>& sorted,
                                       std::vector<Index>& room, Index& highest) {
    const std::size_t n = s.size();
    highest = 0;
    room[static_cast<std::size_t>(sorted[0]) / 2] = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        auto l = static_cast<std::size_t>(sorted[i - 1]);
        auto r = static_cast<std::size_t>(sorted[i]);
        const std::size_t end_l = lms_end(s_type, l);
        bool same = end_l - l == lms_end(s_type, r) - r;
        if (same) {
            for (; l < end_l && s[l] == s[r]; ++l, ++r) {
            }
            // A substring that runs to the end differs from every other: nothing follows it.
            same = l < n && r < n && s[l] == s[r];
        }
        highest += same ? 0 : 1;
        room[static_cast<std::size_t>(sorted[i]) / 2] = highest;
    }
    std::vector<Index> names(lms.size());
    for (std::size_t i = 0; i < lms.size(); ++i) {
        names[i] = room[static_cast<std::size_t>(lms[i]) / 2];
    }
    return names;
}

template <typename T>
void release(std::vector<T>& spent) {
    std::vector<T>().swap(spent);
}

template <typename Symbol>
std::vector<Index> sa_is(std::span<const Symbol> s, Index upper) {
    const auto n = static_cast<Index>(s.size());
    if (n <= 2) {
        std::vector<Index> sa(s.size());
        std::iota(sa.begin(), sa.end(), 0);
        if (n == 2 && !(s[0] < s[1])) {
            std::swap(sa[0], sa[1]);
        }
        return sa;
    }
    std::vector<std::uint8_t> s_type(s.size(), 0);  // bytes, not bits: read at every step of the induction
    for (std::size_t i = s.size() - 1; i-- > 0;) {
        s_type[i] = s[i] == s[i + 1] ? s_type[i + 1] : static_cast<std::uint8_t>(s[i] < s[i + 1]);
    }
    // Where each symbol's S-type and L-type suffixes start in the array.
    std::vector<Index> bucket_l(static_cast<std::size_t>(upper) + 1, 0);
    std::vector<Index> bucket_s(static_cast<std::size_t>(upper) + 1, 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<std::size_t>(s[i]);
        if (!s_type[i]) {
            ++bucket_s[c];
        } else if (c + 1 < bucket_l.size()) {
            ++bucket_l[c + 1];
        }
    }
    for (std::size_t c = 0; c < bucket_l.size(); ++c) {
        bucket_s[c] += bucket_l[c];
        if (c + 1 < bucket_l.size()) {
            bucket_l[c + 1] += bucket_s[c];
        }
    }
    std::vector<Index> lms;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s_type[i] != 0 && s_type[i - 1] == 0) {
            s_type[i] = kSType | kLms;
            lms.push_back(static_cast<Index>(i));
        }
    }
    std::vector<Index> sa(s.size());
    induce(s, s_type, bucket_s, bucket_l, lms, sa);
    if (!lms.empty()) {
        std::vector<Index> sorted;
        sorted.reserve(lms.size());
        for (const Index v : sa) {
            if (is_lms(s_type, static_cast<std::size_t>(v))) {
                sorted.push_back(v);
            }
        }
        Index highest = 0;
        std::vector<Index> names = name_lms_substrings(s, s_type, lms, sorted, sa, highest);
        // Neither is needed while the reduced text is sorted, which takes their room.
        release(sorted);
        release(sa);
        if (static_cast<std::size_t>(highest) + 1 == lms.size()) {
            // Every name differs: the names are the ranks of the reduced suffixes already,
            // and sorting the reduced text would only find that out again.
            std::vector<Index> by_name(lms.size());
            for (std::size_t i = 0; i < lms.size(); ++i) {
                by_name[static_cast<std::size_t>(names[i])] = lms[i];
            }
            names.swap(by_name);  // now the LMS places, sorted
        } else {
            const std::vector<Index> reduced = sa_is(std::span<const Index>(names), highest);
            for (std::size_t i = 0; i < lms.size(); ++i) {
                names[i] = lms[static_cast<std::size_t>(reduced[i])];  // now the LMS places, sorted
            }
        }
        release(lms);
        sa.resize(s.size());
        induce(s, s_type, bucket_s, bucket_l, names, sa);
    }
    return sa;
}

// For each place, the bytes that its suffix shares with the one before it in the order
// before a zero byte, which ends every ID. Worked out in the order of the text, where each
// suffix shares at least one byte less with its predecessor than the one before it did
// (Kasai), through each suffix's predecessor (Karkkainen's Phi), which reads the text at
// fewer scattered places; then by rank, capped at kSharedCap, a byte each, which every
// walk through the order reads in turn; and each rank's entry.
void common_prefixes(IdSuffixes& suffixes) {
    const std::vector<std::uint8_t>& text = suffixes.text;
    const std::vector<Index>& sa = suffixes.order;
    constexpr std::uint32_t kFirst = UINT32_MAX;  // the suffix of rank 0 has no predecessor
    std::vector<std::uint32_t> shared(text.size());
    shared[static_cast<std::size_t>(sa[0])] = kFirst;
    for (std::size_t r = 1; r < sa.size(); ++r) {
        shared[static_cast<std::size_t>(sa[r])] = static_cast<std::uint32_t>(sa[r - 1]);
    }
    // Each predecessor becomes the length shared with it, capped, and the place's entry
    // beside it, so that one read of each place by rank gives both.
    static_assert(kMaxEntries < (std::size_t{1} << 24));
    std::size_t h = 0;
    std::uint32_t entry = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        entry += i == suffixes.id_starts[entry + 1] ? 1 : 0;
        const std::uint32_t before = shared[i];
        if (before == kFirst) {
            h = 0;
        } else {
            while (text[i + h] != 0 && text[i + h] == text[before + h]) {
                ++h;
            }
        }
        shared[i] = std::min<std::uint32_t>(static_cast<std::uint32_t>(h), kSharedCap) | entry << 8;
        h = h > 0 ? h - 1 : 0;
    }
    suffixes.lcp.resize(sa.size());
    suffixes.owner_of_rank.resize(sa.size());
    for (std::size_t r = 0; r < sa.size(); ++r) {
        const std::uint32_t both = shared[static_cast<std::size_t>(sa[r])];
        suffixes.lcp[r] = static_cast<std::uint8_t>(both & 0xFF);
        suffixes.owner_of_rank[r] = static_cast<std::uint16_t>(both >> 8);
    }
}

// For each suffix, the longest prefix it shares with a suffix of another entry: that of its
// nearest neighbour of another entry in the order, above or below, which one walk each way
// carries along.
// The walk up is kept capped at kSharedCap, a byte a rank: the cap of a minimum is the
// minimum of the caps.
std::vector<std::uint8_t> shared_from_each_place(const IdSuffixes& suffixes, const std::vector<Index>& sa) {
    const std::vector<std::uint16_t>& owner = suffixes.owner_of_rank;
    const std::size_t n = sa.size();
    const auto lcp = [&](std::size_t r) { return std::uint32_t{suffixes.lcp[r]}; };
    std::vector<std::uint8_t> up(n, 0);
    for (std::size_t r = 1; r < n; ++r) {
        up[r] =
            static_cast<std::uint8_t>(owner[r - 1] != owner[r] ? lcp(r) : std::min<std::uint32_t>(lcp(r), up[r - 1]));
    }
    std::vector<std::uint8_t> shared(n, 0);
    std::uint32_t down = 0;
    for (std::size_t r = n; r-- > 0;) {
        if (r + 1 < n) {
            down = owner[r + 1] != owner[r] ? lcp(r + 1) : std::min(lcp(r + 1), down);
        } else {
            down = 0;
        }
        shared[static_cast<std::size_t>(sa[r])] = static_cast<std::uint8_t>(std::max<std::uint32_t>(up[r], down));
    }
    return shared;
}

}  // namespace

std::vector<std::uint32_t> suffix_array(std::span<const std::int32_t> text, std::int32_t upper) {
    const std::vector<Index> sa = sa_is(text, upper);
    return {sa.begin(), sa.end()};
}

IdSuffixes folded_ids(const std::vector<std::string_view>& ids) {
    IdSuffixes suffixes;
    std::size_t size = 0;
    for (const std::string_view id : ids) {
        size += id.size() + 1;
    }
    if (size >= static_cast<std::size_t>(INT32_MAX)) {
        throw std::bad_alloc();  // the places are 32-bit: as for memory that cannot be had
    }
    suffixes.text.resize(size);
    suffixes.id_starts.reserve(ids.size() + 1);
    std::uint8_t* to = suffixes.text.data();
    for (const std::string_view id : ids) {
        suffixes.id_starts.push_back(static_cast<std::uint32_t>(to - suffixes.text.data()));
        to = std::transform(id.begin(), id.end(), to, [](char c) { return static_cast<std::uint8_t>(fold_case(c)); });
        *to++ = 0;
    }
    suffixes.id_starts.push_back(static_cast<std::uint32_t>(size));
    return suffixes;
}

IdSuffixes id_suffixes(const std::vector<std::string_view>& ids) {
    IdSuffixes suffixes = folded_ids(ids);
    suffixes.order = sa_is(std::span<const std::uint8_t>(suffixes.text), 255);
    const std::vector<Index>& sa = suffixes.order;
    common_prefixes(suffixes);
    suffixes.shared_from = shared_from_each_place(suffixes, sa);
    return suffixes;
}

namespace {

// What the suffixes of ranks r - 1 and r share, in full: lcp[r] unless it is capped, and
// then their bytes compared past the cap.
std::uint32_t shared_length(const IdSuffixes& suffixes, std::size_t r) {
    std::uint32_t shared = suffixes.lcp[r];
    if (shared == kSharedCap) {
        const std::uint8_t* const text = suffixes.text.data();
        const auto a = static_cast<std::size_t>(suffixes.order[r - 1]);
        const auto b = static_cast<std::size_t>(suffixes.order[r]);
        while (text[a + shared] != 0 && text[a + shared] == text[b + shared]) {
            ++shared;
        }
    }
    return shared;
}

// An interval of ranks whose suffixes share `shared` bytes or more, open on the walk: the
// holders of the ranks in it so far, and where the questions about its ranks start among
// those not yet answered.
struct OpenInterval {
    std::uint32_t shared = 0;
    Holders holders;
    std::size_t questions_from = 0;
};

void merge(Holders& into, const Holders& from) {
    if (from.first != kNoEntry) {
        hold(into, from.first);
    }
    if (from.second != kNoEntry) {
        hold(into, from.second);
    }
}

// The interval closes below intervals sharing `outer` bytes: it answers the questions
// about its ranks that ask more than that; the others stay for an interval around it.
// Returns how many it answered.
std::size_t close_interval(const OpenInterval& closed, std::uint32_t outer, const std::vector<AskedText>& asked,
                           std::vector<std::uint32_t>& open_questions, std::vector<Holders>& answers) {
    const std::size_t open_before = open_questions.size();
    std::size_t kept = closed.questions_from;
    for (std::size_t i = closed.questions_from; i < open_questions.size(); ++i) {
        const std::uint32_t q = open_questions[i];
        if (asked[q].length > outer) {
            answers[q] = closed.holders;
        } else {
            open_questions[kept++] = q;
        }
    }
    open_questions.resize(kept);
    return open_before - kept;
}

// Every asked text is found by exactly the suffixes of the largest interval of ranks
// around its own whose neighbours share at least its length: one walk through the order,
// bottom up through the intervals of shared lengths (Abouelhoda, Kurtz and Ohlebusch),
// closes each interval with the holders of its ranks and answers its questions then. It
// holds only the open intervals and the open questions.
void answer_in_one_walk(const IdSuffixes& suffixes, const std::vector<AskedText>& asked,
                        std::vector<Holders>& answers) {
    // The questions by their place, looked up at each asked place the walk comes to.
    std::vector<std::uint32_t> by_place(asked.size());
    std::iota(by_place.begin(), by_place.end(), 0);
    const auto place_before = [&](std::uint32_t a, std::uint32_t b) { return asked[a].at < asked[b].at; };
    if (!std::is_sorted(by_place.begin(), by_place.end(), place_before)) {  // they come in the text's order
        std::stable_sort(by_place.begin(), by_place.end(), place_before);
    }
    std::vector<bool> is_asked(suffixes.text.size(), false);
    for (const AskedText& text : asked) {
        is_asked[text.at] = true;
    }
    const std::size_t n = suffixes.order.size();
    const auto shared = [&](std::size_t r) -> std::uint32_t {  // with rank r - 1; none past the ends
        if (r == 0 || r >= n) {
            return 0;
        }
        return suffixes.lcp[r] < kSharedCap ? suffixes.lcp[r] : shared_length(suffixes, r);
    };
    std::vector<OpenInterval> open{OpenInterval{}};  // all the ranks, sharing 0 bytes
    std::vector<std::uint32_t> open_questions;
    // The walk ends at the rank that answers the last question.
    std::size_t unanswered = asked.size();
    for (std::size_t r = 0; r < n && unanswered > 0; ++r) {
        const std::uint32_t after = shared(r + 1);
        Holders carried;
        hold(carried, suffixes.owner_of_rank[r]);
        std::size_t from = open_questions.size();
        // Its own questions: a text longer than what it shares with either neighbour is its alone.
        if (const auto place = static_cast<std::uint32_t>(suffixes.order[r]); is_asked[place]) {
            auto q = std::lower_bound(by_place.begin(), by_place.end(), place,
                                      [&](std::uint32_t a, std::uint32_t at) { return asked[a].at < at; });
            for (; q != by_place.end() && asked[*q].at == place; ++q) {
                if (asked[*q].length > std::max(shared(r), after)) {
                    answers[*q] = carried;
                    --unanswered;
                } else {
                    open_questions.push_back(*q);
                }
            }
        }
        while (after < open.back().shared) {
            OpenInterval closed = open.back();
            open.pop_back();
            merge(closed.holders, carried);
            if (closed.questions_from < open_questions.size()) {  // most intervals close with none asked of them
                unanswered -=
                    close_interval(closed, std::max(after, open.back().shared), asked, open_questions, answers);
            }
            carried = closed.holders;
            from = closed.questions_from;
        }
        if (after > open.back().shared) {
            open.push_back(OpenInterval{after, carried, from});
        } else {
            merge(open.back().holders, carried);
        }
    }
    if (unanswered > 0) {  // the questions that every rank's suffix answers
        assert(open.size() == 1);
        close_interval(open.back(), 0, asked, open_questions, answers);
    }
    assert(open_questions.empty());
}

}  // namespace

std::vector<Holders> holders_of(IdSuffixes& suffixes, const std::vector<AskedText>& asked) {
    std::vector<Holders> answers(asked.size());
    for ([[maybe_unused]] const AskedText& text : asked) {
        assert(text.length > 0 && suffixes.text[text.at + text.length - 1] != 0);
    }
    release(suffixes.shared_from);
    if (!asked.empty()) {
        answer_in_one_walk(suffixes, asked, answers);
    }
    release(suffixes.order);
    release(suffixes.lcp);
    return answers;
}

namespace {

// The entry whose ID (or whose zero byte) holds place `at` of the text.
std::uint16_t entry_at(const IdSuffixes& folded, std::size_t at) {
    const auto after = std::upper_bound(folded.id_starts.begin(), folded.id_starts.end(), at);
    return static_cast<std::uint16_t>(after - folded.id_starts.begin() - 1);
}

// The rank of each entry's end in `order`, for the entries with one: an end starts an ID,
// or follows the kQuitKey bytes that start it.
std::vector<std::uint32_t> ranks_of_ends(const IdSuffixes& folded, const std::vector<std::uint32_t>& ends_from,
                                         const std::vector<Index>& order) {
    const std::vector<std::uint8_t>& text = folded.text;
    std::vector<std::uint32_t> rank(ends_from.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        const auto at = static_cast<std::size_t>(order[r]);
        constexpr auto kQuit = static_cast<std::uint8_t>(kQuitKey);
        if (text[at] == 0 || text[at] == kQuit || (at > 0 && text[at - 1] != 0 && text[at - 1] != kQuit)) {
            continue;
        }
        const std::uint16_t entry = entry_at(folded, at);
        if (folded.id_starts[entry] + ends_from[entry] == at) {
            rank[entry] = static_cast<std::uint32_t>(r);
        }
    }
    return rank;
}

}  // namespace

std::optional<std::vector<Holders>> holders_of_ends_in_order(const IdSuffixes& folded,
                                                             const std::vector<std::uint32_t>& ends_from,
                                                             std::size_t budget) {
    const std::vector<std::uint8_t>& text = folded.text;
    const std::vector<Index> order = sa_is(std::span<const std::uint8_t>(text), 255);
    const std::vector<std::uint32_t> rank = ranks_of_ends(folded, ends_from, order);
    std::vector<Holders> holders(ends_from.size());
    for (std::size_t e = 0; e < ends_from.size(); ++e) {
        const std::size_t end = folded.id_starts[e] + ends_from[e];
        const std::size_t length = folded.id_starts[e + 1] - 1 - end;
        if (length == 0) {
            continue;
        }
        // Whether the suffix of rank r starts with the end; the end holds no zero byte, so
        // the comparison stops at the other's.
        const auto starts_with_end = [&](std::size_t r) {
            const auto other = static_cast<std::size_t>(order[r]);
            std::size_t i = 0;
            while (i < length && text[other + i] == text[end + i]) {
                ++i;
            }
            return i == length;
        };
        hold(holders[e], static_cast<std::uint16_t>(e));
        for (std::size_t r = rank[e]; r-- > 0 && starts_with_end(r);) {
            hold(holders[e], entry_at(folded, static_cast<std::size_t>(order[r])));
            budget -= budget > 0 ? 1 : 0;
        }
        for (std::size_t r = rank[e] + 1; r < order.size() && starts_with_end(r); ++r) {
            hold(holders[e], entry_at(folded, static_cast<std::size_t>(order[r])));
            budget -= budget > 0 ? 1 : 0;
        }
        if (budget == 0) {
            return std::nullopt;
        }
    }
    return holders;
}

}  // namespace tolvank
