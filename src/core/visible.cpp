// Control bytes spelt out as `cat -v` spells them.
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

}  // namespace tolvank
