// The header words, and how a table's field and an export's cell are matched against them.
#include "core/header_words.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/byte_rules.hpp"
#include "core/letter_case.hpp"

namespace tolvank {

namespace {

// In English, and in the Scandinavian and German of many class lists, as fold_case()
// leaves them (UTF-8 beyond A to Z, compared by heading_key()). Words that are also
// people's names or parts of them (Key, Guest, Last) are none, since a cell holding one
// would lose its person to the header.
constexpr std::array<std::string_view, 38> kHeaderWords = {
    "#",         "CODE",      "EFTERNAMN", "EFTERNAVN",      "ELEV",    "EMAIL",
    "ETTERNAVN", "FIRSTNAME", "FORNAVN",   "F\xC3\x96RNAMN", "ID",      "IDS",
    "KOD",       "LASTNAME",  "LFDNR",     "LOGIN",          "MAIL",    "MEMBER",
    "NACHNAME",  "NAME",      "NAMES",     "NAMN",           "NAVN",    "NO",
    "NR",        "NRO",       "NUM",       "NUMBER",         "NUMMER",  "SCH\xC3\x9CLER",
    "STUDENT",   "STUDENTID", "STUDENTNO", "STUDENTNR",      "SURNAME", "USER",
    "USERID",    "VORNAME",
};

// A word of a heading, as it stands, against the list: letter case aside, by fold_case()
// for a word of A to Z alone, else by heading_key().
bool is_header_word(const std::string& word) {
    const bool ascii =
        std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string folded;
        for (const char c : word) {
            folded += fold_case(c);
        }
        return std::find(kHeaderWords.begin(), kHeaderWords.end(), folded) != kHeaderWords.end();
    }
    const std::string key = heading_key(word);
    return std::any_of(kHeaderWords.begin(), kHeaderWords.end(),
                       [&key](std::string_view listed) { return heading_key(listed) == key; });
}

// The length of what a header word may hold at the start of `bytes`: a letter, or #.
std::size_t word_byte_length(std::string_view bytes) {
    return bytes.front() == '#' ? 1 : letter_length(bytes);
}

}  // namespace

bool is_header_field(std::string_view field) {
    std::string word;
    for (std::size_t at = 0; at < field.size();) {
        const std::size_t length = is_digit(field[at]) ? 1 : word_byte_length(field.substr(at));
        word += field.substr(at, length);
        at += std::max<std::size_t>(length, 1);
    }
    return is_header_word(word);
}

bool holds_header_word(std::string_view cell) {
    std::string word;
    for (std::size_t at = 0; at <= cell.size();) {
        const std::size_t length = at < cell.size() ? word_byte_length(cell.substr(at)) : 0;
        if (length > 0) {
            word += cell.substr(at, length);
            at += length;
            continue;
        }
        if (is_header_word(word)) {
            return true;
        }
        word.clear();
        ++at;
    }
    return false;
}

}  // namespace tolvank
