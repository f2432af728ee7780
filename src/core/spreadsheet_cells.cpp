// Report cells made valid UTF-8 and safe from formulas, for the CSV and the workbook.
#include "core/spreadsheet_cells.hpp"

#include <algorithm>
#include <iterator>

#include "core/texts.hpp"

namespace tolvank {

namespace {

// The characters that make a spreadsheet read a cell as a formula or a command when it
// starts with one (the OWASP list for CSV injection).
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

// The code point of a well-formed UTF-8 sequence of two bytes or more.
char32_t code_point(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    // The shift leaves just the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The sequence must already have passed utf8_sequence_length(), as nothing is
    // checked here.
    char32_t point = lead & (0x7FU >> sequence.size());
    for (const char next : sequence.substr(1)) {
        // Each further byte adds its low six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        point = (point << 6) | (static_cast<unsigned char>(next) & 0x3FU);
    }
    return point;
}

// The code points that a plain font draws two columns wide: East Asian wide and full-width
// characters and the common emoji, by their blocks.
bool is_wide(char32_t point) {
    struct Block {
        char32_t first;
        char32_t last;
    };
    constexpr Block kWide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    return std::any_of(std::begin(kWide), std::end(kWide),
                       [point](const Block& block) { return point >= block.first && point <= block.last; });
}

// Two digits even for a small byte, so a reader knows where the notation ends whatever follows it.
void add_hex_byte(std::string& to, unsigned char byte) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    to += "\\x";
    to += kDigits[byte >> 4];
    to += kDigits[byte & 0x0F];
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // Stays 0 for ASCII, for a continuation byte in first place, and for C0, C1 and F5 to FF,
    // which start no well-formed sequence.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A lower second byte after E0 would be an overlong form of a code point below U+0800;
        // after ED, one above 9F would give a surrogate.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // within `bytes`.
    if (length == 0 || bytes.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

std::string utf8_cell_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // ASCII is settled here because utf8_sequence_length() returns 0 for it, which would have
        // it written as hex.
        const std::size_t sequence = byte < 0x80 ? 1 : utf8_sequence_length(bytes.substr(at));
        // A typed \x41 becomes \x5Cx41; left alone, it would read back as the single byte A.
        const bool notation_ahead = byte == '\\' && at + 1 < bytes.size() && bytes[at + 1] == 'x';
        if (sequence == 0 || notation_ahead) {
            add_hex_byte(out, byte);
            // Moves on by one byte only, so the next is judged afresh: E2 82 41 gives \xE2\x82A.
            ++at;
        } else {
            out.append(bytes.substr(at, sequence));
            at += sequence;
        }
    }
    return out;
}

bool may_read_as_formula(std::string_view cell) {
    return !cell.empty() && kFormulaStarts.find(cell.front()) != std::string_view::npos;
}

std::string report_csv_field(std::string_view bytes) {
    std::string text = utf8_cell_text(bytes);
    const bool guarded = may_read_as_formula(text);
    if (!guarded && text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // The ' goes inside the quotes, as part of the cell's text: =1,"a" becomes "'=1,""a""".
    std::string field = guarded ? "\"'" : "\"";
    for (const char c : text) {
        if (c == '"') {
            field += '"';
        }
        field += c;
    }
    field += '"';
    return field;
}

std::vector<std::string_view> report_headings() {
    std::string_view header = text::kReportHeader;
    header.remove_suffix(2);  // CR LF
    std::vector<std::string_view> headings;
    // Splits at every comma, with no regard for quotes; the last heading has no comma after it and
    // is added after the loop.
    for (std::size_t comma; (comma = header.find(',')) != std::string_view::npos; header.remove_prefix(comma + 1)) {
        headings.push_back(header.substr(0, comma));
    }
    headings.push_back(header);
    return headings;
}

std::size_t shown_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t sequence = utf8_sequence_length(text.substr(at));
        // A length of 0 means ASCII or a stray byte, one column either way, and keeps code_point()
        // from being called on it.
        width += sequence > 0 && is_wide(code_point(text.substr(at, sequence))) ? 2 : 1;
        // At least one byte forward, or a length of 0 would loop forever.
        at += std::max<std::size_t>(sequence, 1);
    }
    return width;
}

}  // namespace tolvank
