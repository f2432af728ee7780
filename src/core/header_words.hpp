#pragma once

// The words that head a column of IDs or names, which make a first line or row a header
// rather than a person: one list for the table check and the import.

#include <string_view>

namespace tolvank {

// True when `field`, a table's first field, is a header word as a whole: letter case
// aside and without its other marks ("No.", "Student_ID" and "FÖRNAMN" are).
bool is_header_field(std::string_view field);

// True when one of the words of `cell`, an export's cell, is a header word: its runs of
// letters (of Unicode's alphabets too) or #, letter case aside ("Full name" and "Förnamn"
// hold one).
bool holds_header_word(std::string_view cell);

}  // namespace tolvank
