#pragma once

// What single bytes are to the program, each rule written once: the table's whitespace,
// the letter-case folding of the search, and the bytes a terminal acts on. The loader,
// the check, the import and the listing's reader all take them from here.

namespace tolvank {

// The table's whitespace, as the C locale's isspace() has it: tab, line feed, vertical
// tab, form feed, carriage return and space. It ends a field; a line feed also ends the
// line, so between the fields of a line the others alone occur. Every one of them is at
// most a space, which the loader's 16-byte scan counts on.
constexpr bool is_table_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The case folding of the search: the letters a to z become A to Z, byte by byte, so the
// second byte of a double-byte character folds too when it lies in that range.
constexpr char fold_case(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The digits of IDs and of column numbers: 0 to 9, whatever the locale.
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// True for a byte that a terminal acts on rather than shows: C0 controls and DEL. (The
// C1 controls are two bytes in UTF-8; control_length() in visible.hpp finds those.)
constexpr bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace tolvank
