#include "suffix_automaton.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>

#include "rules.hpp"
#include "search.hpp"

namespace tolvank {

namespace {

// A transition past a state's first few; a state's further transitions are a list.
struct Edge {
    std::uint32_t target = kNoState;
    std::uint32_t next = kNoState;
    unsigned char byte = 0;
};

// Most states have one transition or two: a state's first few lie in its own record, to be
// read at once with no list to follow.
constexpr std::size_t kInPlace = 4;
// A state with this many transitions or more keeps the further ones in a table by byte:
// the states of the shortest texts have transitions by most of the alphabet, and every
// text passes them.
constexpr std::uint8_t kMostListed = 12;
// In the head of a state's further transitions, the mark of a table's index.
constexpr std::uint32_t kTableMark = 0x80000000U;

// The transitions of a state other than the root. Invariants: the first min(count,
// kInPlace) of them are in `target` and `byte`; the rest are a list from `further`, or,
// once count has passed kMostListed and `further` holds kTableMark, in the 256 targets at
// the rest of it times 256 in the builder's `tables`.
struct StateTransitions {
    std::array<std::uint32_t, kInPlace> target{};
    std::array<unsigned char, kInPlace> byte{};
    std::uint32_t further = kNoState;
    std::uint8_t count = 0;
};

// The automaton while it is built. Invariant: one StateTransitions per state; the root's
// transitions are in from_root alone, since every text starts there.
struct Builder {
    SuffixAutomaton& automaton;
    std::vector<StateTransitions> transitions;
    std::vector<Edge> edges;
    std::vector<std::uint32_t> tables;
    std::array<std::uint32_t, 256> from_root{};
};

bool is_table(std::uint32_t further) {
    return further != kNoState && (further & kTableMark) != 0;
}

std::uint32_t* table_of(Builder& builder, std::uint32_t further) {
    return &builder.tables[std::size_t{further & ~kTableMark} * 256];
}

std::vector<AutomatonState>& states_of(Builder& builder) {
    return builder.automaton.states;
}

// Where the transition of `state` by `byte` leads, to be read or changed; nullptr when it
// has none.
std::uint32_t* transition(Builder& builder, std::uint32_t state, unsigned char byte) {
    if (state == 0) {
        std::uint32_t& target = builder.from_root[byte];
        return target == kNoState ? nullptr : &target;
    }
    StateTransitions& own = builder.transitions[state];
    const std::size_t in_place = std::min<std::size_t>(own.count, kInPlace);
    for (std::size_t i = 0; i < in_place; ++i) {
        if (own.byte[i] == byte) {
            return &own.target[i];
        }
    }
    if (is_table(own.further)) {
        std::uint32_t& target = table_of(builder, own.further)[byte];
        return target == kNoState ? nullptr : &target;
    }
    for (std::uint32_t e = own.further; e != kNoState; e = builder.edges[e].next) {
        if (builder.edges[e].byte == byte) {
            return &builder.edges[e].target;
        }
    }
    return nullptr;
}

// Moves the listed transitions of `state` into a table of their own.
void list_to_table(Builder& builder, std::uint32_t state) {
    const auto table = static_cast<std::uint32_t>(builder.tables.size() / 256);
    builder.tables.resize(builder.tables.size() + 256, kNoState);
    std::uint32_t* const targets = table_of(builder, table);
    for (std::uint32_t e = builder.transitions[state].further; e != kNoState; e = builder.edges[e].next) {
        targets[builder.edges[e].byte] = builder.edges[e].target;
    }
    builder.transitions[state].further = kTableMark | table;
}

// Adds a transition that `state` does not have yet.
void add_transition(Builder& builder, std::uint32_t state, unsigned char byte, std::uint32_t target) {
    if (state == 0) {
        builder.from_root[byte] = target;
        return;
    }
    StateTransitions& own = builder.transitions[state];
    if (own.count < kInPlace) {
        own.target[own.count] = target;
        own.byte[own.count] = byte;
    } else if (own.count >= kMostListed) {
        if (own.count == kMostListed) {
            list_to_table(builder, state);
        }
        table_of(builder, builder.transitions[state].further)[byte] = target;
    } else {
        builder.edges.push_back({target, own.further, byte});
        own.further = static_cast<std::uint32_t>(builder.edges.size() - 1);
    }
    StateTransitions& added = builder.transitions[state];
    added.count = static_cast<std::uint8_t>(std::min<unsigned>(added.count + 1U, kMostListed + 1U));
}

std::uint32_t new_state(Builder& builder, std::uint32_t length, std::uint32_t link) {
    states_of(builder).push_back({length, link, {}});
    builder.transitions.emplace_back();
    return static_cast<std::uint32_t>(states_of(builder).size() - 1);
}

// Splits the texts of `state` up to `length` bytes off into a state of their own, with the
// same transitions, which becomes its link. The holders are not copied: they are gathered
// from the links' tree once all IDs are in.
std::uint32_t split(Builder& builder, std::uint32_t state, std::uint32_t length) {
    const std::uint32_t shorter = new_state(builder, length, states_of(builder)[state].link);
    const StateTransitions own = builder.transitions[state];
    for (std::size_t i = 0; i < std::min<std::size_t>(own.count, kInPlace); ++i) {
        add_transition(builder, shorter, own.byte[i], own.target[i]);
    }
    if (is_table(own.further)) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (const std::uint32_t target = table_of(builder, own.further)[byte]; target != kNoState) {
                add_transition(builder, shorter, static_cast<unsigned char>(byte), target);
            }
        }
    }
    for (std::uint32_t e = is_table(own.further) ? kNoState : own.further; e != kNoState; e = builder.edges[e].next) {
        const Edge edge = builder.edges[e];
        add_transition(builder, shorter, edge.byte, edge.target);
    }
    states_of(builder)[state].link = shorter;
    return shorter;
}

// Turns the transitions by `byte` that lead to `from`, of `state` and the states its
// links lead to, towards `to`.
void redirect(Builder& builder, std::uint32_t state, unsigned char byte, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t p = state; p != kNoState; p = states_of(builder)[p].link) {
        std::uint32_t* const target = transition(builder, p, byte);
        if (target == nullptr || *target != from) {
            return;
        }
        *target = to;
    }
}

// The state that `byte`, read after the prefix whose state is `last`, leads to: the
// state of the longer prefix, new or split off when needed.
std::uint32_t extend(Builder& builder, std::uint32_t last, unsigned char byte) {
    const std::uint32_t length = states_of(builder)[last].length + 1;
    if (const std::uint32_t* known = transition(builder, last, byte)) {
        // The prefix lies in an ID put in before.
        const std::uint32_t next = *known;
        if (states_of(builder)[next].length == length) {
            return next;
        }
        const std::uint32_t shorter = split(builder, next, length);
        redirect(builder, last, byte, next, shorter);
        return shorter;
    }
    const std::uint32_t added = new_state(builder, length, 0);
    std::uint32_t p = last;
    const std::uint32_t* target = nullptr;
    for (; p != kNoState && (target = transition(builder, p, byte)) == nullptr; p = states_of(builder)[p].link) {
        add_transition(builder, p, byte, added);
    }
    if (p == kNoState) {
        return added;
    }
    const std::uint32_t next = *target;
    if (states_of(builder)[next].length == states_of(builder)[p].length + 1) {
        states_of(builder)[added].link = next;
        return added;
    }
    const std::uint32_t shorter = split(builder, next, states_of(builder)[p].length + 1);
    redirect(builder, p, byte, next, shorter);
    states_of(builder)[added].link = shorter;
    return added;
}

// The states by length, shortest first, by counting.
std::vector<std::uint32_t> states_by_length(const std::vector<AutomatonState>& states) {
    std::uint32_t longest = 0;
    for (const AutomatonState& state : states) {
        longest = std::max(longest, state.length);
    }
    std::vector<std::uint32_t> starts(std::size_t{longest} + 2, 0);
    for (const AutomatonState& state : states) {
        ++starts[state.length + 1];
    }
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    std::vector<std::uint32_t> order(states.size());
    for (std::uint32_t s = 0; s < states.size(); ++s) {
        order[starts[states[s].length]++] = s;
    }
    return order;
}

// A text lies in every ID that one of its longer texts does: the holders of each state
// go up its link, longest states first; then shared_length comes down, shortest first.
void gather_holders(SuffixAutomaton& automaton) {
    std::vector<AutomatonState>& states = automaton.states;
    const std::vector<std::uint32_t> order = states_by_length(states);
    for (std::size_t i = order.size(); i-- > 1;) {
        const AutomatonState& state = states[order[i]];
        hold(states[state.link].holders, state.holders.first);
        hold(states[state.link].holders, state.holders.second);
    }
    automaton.shared_length.assign(states.size(), 0);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::uint32_t s = order[i];
        automaton.shared_length[s] =
            states[s].holders.second != kNoEntry ? states[s].length : automaton.shared_length[states[s].link];
    }
}

// Puts every ID in, in entry order, each from the root.
void read_ids(SuffixAutomaton& automaton, const std::vector<std::string_view>& ids, std::size_t bytes) {
    // At most two states and three transitions a byte: reserved, so that growing never
    // holds two copies; pages never used take no memory.
    Builder builder{automaton, {}, {}, {}, {}};
    builder.from_root.fill(kNoState);
    automaton.states.reserve(2 * bytes + 1);
    builder.transitions.reserve(2 * bytes + 1);
    builder.edges.reserve(3 * bytes);
    automaton.prefix_state.reserve(bytes);
    new_state(builder, 0, kNoState);
    for (std::size_t e = 0; e < ids.size(); ++e) {
        std::uint32_t last = 0;
        for (const char c : ids[e]) {
            last = extend(builder, last, static_cast<unsigned char>(fold_case(c)));
            hold(automaton.states[last].holders, static_cast<std::uint16_t>(e));
            automaton.prefix_state.push_back(last);
        }
    }
}

}  // namespace

SuffixAutomaton suffix_automaton(const std::vector<std::string_view>& ids) {
    // Entries are 16-bit, states 32-bit with a mark bit to spare.
    assert(ids.size() <= kMaxEntries);
    SuffixAutomaton automaton;
    std::size_t bytes = 0;
    for (const std::string_view id : ids) {
        automaton.id_starts.push_back(static_cast<std::uint32_t>(bytes));
        bytes += id.size();
    }
    assert(bytes < kTableMark / 2);
    read_ids(automaton, ids, bytes);
    gather_holders(automaton);
    return automaton;
}

std::uint32_t state_of_part(const SuffixAutomaton& automaton, std::size_t entry, std::size_t end, std::size_t length) {
    assert(length >= 1 && length <= end);
    std::uint32_t state = automaton.prefix_state[automaton.id_starts[entry] + end - 1];
    while (automaton.states[automaton.states[state].link].length >= length) {
        assert(automaton.states[automaton.states[state].link].length < automaton.states[state].length);
        state = automaton.states[state].link;
    }
    return state;
}

}  // namespace tolvank
