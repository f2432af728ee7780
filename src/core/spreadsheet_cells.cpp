// Report cells made valid UTF-8 and safe from formulas, for the CSV and the workbook.
#include "core/spreadsheet_cells.hpp"

namespace tolvank {

namespace {

// The characters that make a spreadsheet read a cell as a formula or a command when it
// starts with one (the OWASP list for CSV injection).
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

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
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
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
        if (byte == '\\' && at + 1 < bytes.size() && bytes[at + 1] == 'x') {
            add_hex_byte(out, byte);
            ++at;
        } else if (byte < 0x80) {
            out += bytes[at++];
        } else if (const std::size_t sequence = utf8_sequence_length(bytes.substr(at)); sequence > 0) {
            out.append(bytes.substr(at, sequence));
            at += sequence;
        } else {
            add_hex_byte(out, byte);
            ++at;
        }
    }
    return out;
}

bool may_read_as_formula(std::string_view cell) {
    return !cell.empty() && kFormulaStarts.find(cell.front()) != std::string_view::npos;
}

std::string report_csv_field(std::string_view bytes) {
    const std::string text = utf8_cell_text(bytes);
    const bool guarded = may_read_as_formula(text);
    if (!guarded && text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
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

}  // namespace tolvank
