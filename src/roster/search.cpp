#include "roster/search.hpp"

#include <algorithm>

namespace tolvank {

namespace {

// Folds single bytes only, so the second byte of a double-byte character in 'a'..'z' folds too.
unsigned char fold_case(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 0x20) : byte;
}

bool same_folded(char a, char b) {
    return fold_case(a) == fold_case(b);
}

struct MarkChoice {
    int key;
    std::uint8_t mark;
    const char* already;  // the question asked when the entry has that mark already
    const char* done;
};

constexpr MarkChoice kPresent{'+', 1, "\t---- Already [Present], really? (Y='+')\n", "\tPRESENTt: "};
constexpr MarkChoice kAbsent{'-', 0, "---- Already [Absent], really? (Y='-')\n", "\tABSENT: "};

const MarkChoice* choice_for(int key) {
    if (key == kPresent.key) {
        return &kPresent;
    }
    return key == kAbsent.key ? &kAbsent : nullptr;
}

// Asks until the operator marks entry `r` or cancels; the end of the keys cancels.
std::int16_t mark_dialogue(Roster& roster, std::size_t r, Console& keys, std::FILE* out, Listing* listing) {
    for (;;) {
        std::fputs("(Present = +, Absent = -, Cancel = SPC)\n", out);
        const int key = read_key(keys);
        if (key == ' ' || key == kEndOfKeys) {
            break;
        }
        const MarkChoice* choice = choice_for(key);
        if (choice == nullptr) {
            continue;
        }
        if (roster.marks[r] == choice->mark) {
            std::fputs(choice->already, out);
            const int answer = read_key(keys);
            if (answer == kEndOfKeys) {
                break;
            }
            if (answer != choice->key) {
                continue;
            }
        }
        roster.marks[r] = choice->mark;
        if (listing != nullptr) {
            record_mark(*listing, r, choice->mark);
        }
        std::fprintf(out, "%s[%s]-[%s]\n", choice->done, roster.ids[r].data(), roster.names[r].data());
        return static_cast<std::int16_t>(r);
    }
    std::fputs("--- Cancel ---\n", out);
    return kNoMatch;
}

}  // namespace

bool id_contains(std::string_view id, std::string_view text) {
    if (id.size() < text.size()) {
        return false;
    }
    for (std::size_t at = 0; at + text.size() <= id.size(); ++at) {
        if (std::equal(text.begin(), text.end(), id.begin() + static_cast<std::ptrdiff_t>(at), same_folded)) {
            return true;
        }
    }
    return false;
}

std::int16_t search_and_mark(Roster& roster, std::string_view text, Console& keys, std::FILE* out, Listing* listing) {
    const int text_length = static_cast<int>(text.size());
    std::fprintf(out, "---<%.*s>---\n", text_length, text.data());
    std::int16_t result = kNoMatch;
    for (std::size_t i = 0; i < roster.ids.size(); ++i) {
        if (!id_contains(roster.ids[i], text)) {
            continue;
        }
        std::fprintf(out, "MATCH(%.*s): [%s]-[%s] %d\n", text_length, text.data(), roster.ids[i].data(),
                     roster.names[i].data(), roster.marks[i] == 1 ? 1 : 0);
        result = result == kNoMatch ? static_cast<std::int16_t>(i) : kSeveralMatches;
    }
    if (result < 0) {
        return result;
    }
    return mark_dialogue(roster, static_cast<std::size_t>(result), keys, out, listing);
}

}  // namespace tolvank
