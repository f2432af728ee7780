// Control bytes spelt out as `cat -v` spells them: the C0 and C1 controls everywhere on a
// terminal, and for a terminal also the raw 8-bit controls and the bidirectional ones.
#include "core/visible.hpp"

namespace tolvank {

namespace {

constexpr unsigned char kC1Lead = 0xC2;

// `cat -v` of one byte below 0x80 that is a control: a caret and the byte 0x40 above it.
void add_caret(std::string& to, unsigned char byte) {
    to += '^';
    to += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
}

}  // namespace

std::size_t control_length(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (is_control_byte(first)) {
        return 1;
    }
    if (first == kC1Lead && bytes.size() > 1) {
        const auto second = static_cast<unsigned char>(bytes[1]);
        return second >= 0x80 && second <= 0x9F ? 2 : 0;
    }
    return 0;
}

bool holds_control(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (control_length(bytes.substr(at)) > 0) {
            return true;
        }
    }
    return false;
}

std::string visible(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t control = control_length(bytes.substr(at));
        if (control == 1) {
            add_caret(shown, static_cast<unsigned char>(bytes[at]));
        } else if (control == 2) {
            shown += "M-BM-";  // 0xC2 as cat -v shows it, then the second byte less 0x80
            add_caret(shown, static_cast<unsigned char>(bytes[at + 1]) - 0x80);
        } else {
            shown += bytes[at];
            at += 1;
            continue;
        }
        at += control;
    }
    return shown;
}

namespace {

// The well-formed UTF-8 sequence of two bytes or more at the start of `bytes`: its length,
// 0 when there is none. The second byte's range depends on the lead, which keeps out
// overlong forms, surrogates and code points beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    struct Form {
        unsigned char first_lead, last_lead;
        std::size_t length;
        unsigned char low, high;  // of the second byte
    };
    constexpr Form kForms[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    for (const Form& form : kForms) {
        if (lead < form.first_lead || lead > form.last_lead) {
            continue;
        }
        if (bytes.size() < form.length) {
            return 0;
        }
        for (std::size_t k = 1; k < form.length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[k]);
            if (next < (k == 1 ? form.low : 0x80) || next > (k == 1 ? form.high : 0xBF)) {
                return 0;
            }
        }
        return form.length;
    }
    return 0;
}

// U+202A to U+202E and U+2066 to U+2069 in UTF-8: E2 80 AA to AE, E2 81 A6 to A9.
bool is_bidirectional_control(std::string_view bytes) {
    if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xE2) {
        return false;
    }
    const auto second = static_cast<unsigned char>(bytes[1]);
    const auto third = static_cast<unsigned char>(bytes[2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// `cat -v` of any byte: M- before a byte of 0x80 and above, then the byte 0x80 below it,
// itself a caret when it is a control.
void add_cat_v(std::string& to, unsigned char byte) {
    if (byte >= 0x80) {
        to += "M-";
        byte = static_cast<unsigned char>(byte - 0x80);
    }
    if (is_control_byte(byte)) {
        add_caret(to, byte);
    } else {
        to += static_cast<char>(byte);
    }
}

}  // namespace

std::size_t character_length(std::string_view bytes) {
    const std::size_t sequence = utf8_sequence_length(bytes);
    return sequence > 0 ? sequence : 1;
}

std::size_t terminal_control_length(std::string_view bytes) {
    if (const std::size_t control = control_length(bytes); control > 0) {
        return control;
    }
    if (bytes.empty()) {
        return 0;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first >= 0x80 && first <= 0x9F) {
        return 1;  // a continuation byte where a character starts: part of no sequence
    }
    return is_bidirectional_control(bytes) ? 3 : 0;
}

bool holds_terminal_control(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += character_length(bytes.substr(at))) {
        if (terminal_control_length(bytes.substr(at)) > 0) {
            return true;
        }
    }
    return false;
}

std::string on_terminal(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view rest = bytes.substr(at);
        const std::size_t control = terminal_control_length(rest);
        const std::size_t length = control > 0 ? control : character_length(rest);
        for (const char byte : rest.substr(0, length)) {
            if (control > 0) {
                add_cat_v(shown, static_cast<unsigned char>(byte));
            } else {
                shown += byte;
            }
        }
        at += length;
    }
    return shown;
}

}  // namespace tolvank
