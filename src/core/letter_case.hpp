#pragma once

// Letter case aside beyond A to Z, for the headings of an export's columns: Unicode's
// simple case folding by a table of ranges, and a heading's text as it is compared.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvank {

// `letter` with its letter case folded, as Unicode's simple case folding has it, for
// the letters of Basic Latin, Latin-1, Latin Extended-A and -B, the IPA extensions,
// Greek and Coptic, Cyrillic and its Supplement, Armenian, Latin Extended Additional,
// Greek Extended, the letterlike symbols (the Kelvin and Ångström signs) and fullwidth
// Latin; every other code point stays as it is. U+0130 and U+0131 (the Turkish dotted
// and dotless I) fold to i, and no letter becomes two (ß stays ß).
char32_t fold_letter(char32_t letter);

// The length of the letter at the start of `bytes` (not empty): 1 for A to Z and a to z,
// the length of its UTF-8 sequence for a letter of the blocks fold_letter() knows
// (Latin-1's letters to Armenian, Latin Extended Additional, Greek Extended and fullwidth
// Latin), 0 for anything else.
std::size_t letter_length(std::string_view bytes);

// A heading's text as headings are compared: every letter folded by fold_letter(), each
// run of spaces of any kind (the table's whitespace, _, the no-break spaces and the
// other spaces of Unicode) one space, none at either end, and the zero-width U+FEFF left
// out. Bytes that are no UTF-8 are kept as they are.
std::string heading_key(std::string_view text);

}  // namespace tolvank
