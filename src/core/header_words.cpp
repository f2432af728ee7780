// The header words, and how a table's field and an export's cell are matched against them.
#include "core/header_words.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/byte_rules.hpp"

namespace tolvank {

namespace {

// In English, and in the Scandinavian and German of many class lists, as fold_case()
// leaves them. Words that are also people's names or parts of them (Key, Guest, Last) are
// none, since a cell holding one would lose its person to the header.
constexpr std::array<std::string_view, 32> kHeaderWords = {
    "#",        "CODE",      "EFTERNAMN", "EMAIL",     "FIRSTNAME", "ID",       "IDS",    "KOD",
    "LASTNAME", "LFDNR",     "LOGIN",     "MAIL",      "MEMBER",    "NACHNAME", "NAME",   "NAMES",
    "NAMN",     "NAVN",      "NO",        "NR",        "NRO",       "NUM",      "NUMBER", "NUMMER",
    "STUDENT",  "STUDENTID", "STUDENTNO", "STUDENTNR", "SURNAME",   "USER",     "USERID", "VORNAME",
};

bool is_header_word(const std::string& folded) {
    return std::find(kHeaderWords.begin(), kHeaderWords.end(), folded) != kHeaderWords.end();
}

bool is_letter(char folded) {
    return folded >= 'A' && folded <= 'Z';
}

}  // namespace

bool is_header_field(std::string_view field) {
    std::string folded;
    for (const char c : field) {
        const char upper = fold_case(c);
        if (is_letter(upper) || is_digit(upper) || upper == '#') {
            folded += upper;
        }
    }
    return is_header_word(folded);
}

bool holds_header_word(std::string_view cell) {
    std::string word;
    for (std::size_t at = 0; at <= cell.size(); ++at) {
        const char c = at < cell.size() ? fold_case(cell[at]) : ' ';
        if (is_letter(c) || c == '#') {
            word += c;
            continue;
        }
        if (is_header_word(word)) {
            return true;
        }
        word.clear();
    }
    return false;
}

}  // namespace tolvank
