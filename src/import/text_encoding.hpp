#pragma once

// The character set of a spreadsheet's export, found from its bytes, and its text in UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvank {

enum class Encoding {
    utf8,
    utf8_with_mark,  // a UTF-8 byte order mark first, left out of the text
    utf16le,         // after its byte order mark, or known by its zero bytes without one
    utf16be,
    windows1252,  // bytes that are not UTF-8, as Windows saves a spreadsheet by default
};

// Why the text stops before the end of the bytes.
enum class Undecodable {
    none,
    odd_length,       // UTF-16 that ends in the middle of a character
    not_utf16,        // half of a surrogate pair alone
    not_utf8,         // after a UTF-8 byte order mark, bytes that are no UTF-8
    not_windows1252,  // one of the five bytes that Windows-1252 leaves undefined
    no_converter,     // the C library's iconv has no converter from the character set
};

// An export's bytes as UTF-8 text. Invariants: `text` is valid UTF-8; with a `problem`
// it holds the text before the bytes that could not be read, and `byte` is the first of
// them for not_utf8 and not_windows1252. For windows1252, `first_foreign` is the offset
// in the bytes of the first one that is not UTF-8.
struct DecodedExport {
    Encoding encoding = Encoding::utf8;
    std::string text;
    Undecodable problem = Undecodable::none;
    unsigned char byte = 0;
    std::size_t first_foreign = 0;
    bool unmarked = false;  // UTF-16 without a byte order mark, known by where its zero bytes stand
};

// UTF-16 of either byte order when its byte order mark starts the bytes, or without one
// when zero bytes stand at every other byte of its first units and at none between them
// (as the ASCII of a CSV export leaves them), UTF-8 with or without its mark, and
// otherwise Windows-1252; the conversions are iconv's.
DecodedExport decode_export(std::string_view bytes);

// A spreadsheet's own file given where its CSV export was due, known by its signature.
enum class Workbook {
    none,
    zip,  // PK 3 4, a ZIP archive: an .xlsx or .ods workbook
    ole,  // D0 CF 11 E0, an OLE2 compound file: an .xls workbook
};
Workbook workbook_of(std::string_view bytes);

// The length of the longest start of `bytes` that is valid UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
std::size_t utf8_prefix(std::string_view bytes);

// The name iconv knows the character set by.
const char* charset_name(Encoding encoding);

}  // namespace tolvank
