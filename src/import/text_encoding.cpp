// The export's character set and its conversion to UTF-8: UTF-8 checked here, the other
// sets converted by the C library's iconv.
#include "import/text_encoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/rules.hpp"

namespace tolvank {

namespace {

constexpr std::string_view kUtf16leMark = "\xFF\xFE";
constexpr std::string_view kUtf16beMark = "\xFE\xFF";

// The length of the UTF-8 sequence that `lead` starts and the range of its second byte;
// a length of 0 for a byte that starts none.
struct Sequence {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Sequence sequence_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 would be overlong below A0; ED above 9F is a surrogate.
        return {3, lead == 0xE0 ? static_cast<unsigned char>(0xA0) : static_cast<unsigned char>(0x80),
                lead == 0xED ? static_cast<unsigned char>(0x9F) : static_cast<unsigned char>(0xBF)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would be overlong below 90; F4 above 8F is past U+10FFFF.
        return {4, lead == 0xF0 ? static_cast<unsigned char>(0x90) : static_cast<unsigned char>(0x80),
                lead == 0xF4 ? static_cast<unsigned char>(0x8F) : static_cast<unsigned char>(0xBF)};
    }
    return {};
}

// What iconv made of the bytes: the text up to the end or to the first bytes it could
// not take, how many it took, and why it stopped (0 at the end).
struct Converted {
    std::string text;
    std::size_t taken = 0;
    int error = 0;
    bool converter = true;
};

Converted convert(std::string_view bytes, const char* charset) {
    Converted converted;
    iconv_t descriptor = iconv_open("UTF-8", charset);
    if (std::bit_cast<std::intptr_t>(descriptor) == -1) {
        converted.converter = false;
        return converted;
    }
    // A UTF-16 unit or a Windows-1252 byte becomes at most three bytes of UTF-8, a pair four.
    converted.text.resize(bytes.size() * 3);
    // iconv does not write to its input, though its interface takes it without const.
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out = converted.text.data();
    std::size_t out_left = converted.text.size();
    if (iconv(descriptor, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        converted.error = errno;
    }
    iconv_close(descriptor);
    converted.text.resize(converted.text.size() - out_left);
    converted.taken = bytes.size() - in_left;
    return converted;
}

DecodedExport from_utf16(std::string_view bytes, Encoding encoding) {
    Converted converted = convert(bytes, charset_name(encoding));
    DecodedExport decoded{encoding, std::move(converted.text)};
    if (!converted.converter) {
        decoded.problem = Undecodable::no_converter;
    } else if (converted.error == EINVAL) {
        decoded.problem = Undecodable::odd_length;
    } else if (converted.error != 0) {
        decoded.problem = Undecodable::not_utf16;
    }
    return decoded;
}

DecodedExport from_windows1252(std::string_view bytes, std::size_t first_foreign) {
    Converted converted = convert(bytes, charset_name(Encoding::windows1252));
    DecodedExport decoded{Encoding::windows1252, std::move(converted.text)};
    decoded.first_foreign = first_foreign;
    if (!converted.converter) {
        decoded.problem = Undecodable::no_converter;
    } else if (converted.error != 0) {
        decoded.problem = Undecodable::not_windows1252;
        decoded.byte = static_cast<unsigned char>(bytes[converted.taken]);
    }
    return decoded;
}

// The units looked at for UTF-16 without a byte order mark, and the share of them, one
// in `kZeroShare`, whose zero byte must stand in the one half of a unit, none in the other.
constexpr std::size_t kUnitsLookedAt = 4096;
constexpr std::size_t kZeroShare = 4;

// UTF-16 without a byte order mark, by the zero bytes of its ASCII: in the high half of
// a unit, the second byte of two in little-endian and the first in big-endian.
std::optional<Encoding> unmarked_utf16(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    const std::size_t units = std::min(bytes.size() / 2, kUnitsLookedAt);
    std::array<std::size_t, 2> zeros{};
    for (std::size_t unit = 0; unit < units; ++unit) {
        zeros[0] += bytes[2 * unit] == '\0' ? 1 : 0;
        zeros[1] += bytes[2 * unit + 1] == '\0' ? 1 : 0;
    }
    const std::size_t least = std::max<std::size_t>(2, units / kZeroShare);
    if (zeros[0] == 0 && zeros[1] >= least) {
        return Encoding::utf16le;
    }
    if (zeros[1] == 0 && zeros[0] >= least) {
        return Encoding::utf16be;
    }
    return std::nullopt;
}

}  // namespace

Workbook workbook_of(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("PK\x03\x04", 4))) {
        return Workbook::zip;
    }
    if (bytes.starts_with("\xD0\xCF\x11\xE0")) {
        return Workbook::ole;
    }
    return Workbook::none;
}

std::size_t utf8_prefix(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const Sequence sequence = sequence_of(lead);
        if (sequence.length == 0 || bytes.size() - at < sequence.length) {
            return at;
        }
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        if (second < sequence.low || second > sequence.high) {
            return at;
        }
        for (std::size_t next = 2; next < sequence.length; ++next) {
            const auto byte = static_cast<unsigned char>(bytes[at + next]);
            if (byte < 0x80 || byte > 0xBF) {
                return at;
            }
        }
        at += sequence.length;
    }
    return at;
}

const char* charset_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf16le: return "UTF-16LE";
        case Encoding::utf16be: return "UTF-16BE";
        case Encoding::windows1252: return "WINDOWS-1252";
        case Encoding::utf8:
        case Encoding::utf8_with_mark: break;
    }
    return "UTF-8";
}

DecodedExport decode_export(std::string_view bytes) {
    if (bytes.starts_with(kUtf16leMark)) {
        return from_utf16(bytes.substr(kUtf16leMark.size()), Encoding::utf16le);
    }
    if (bytes.starts_with(kUtf16beMark)) {
        return from_utf16(bytes.substr(kUtf16beMark.size()), Encoding::utf16be);
    }
    if (const std::optional<Encoding> order = unmarked_utf16(bytes)) {
        DecodedExport decoded = from_utf16(bytes, *order);
        decoded.unmarked = true;
        return decoded;
    }
    const bool marked = bytes.starts_with(kUtf8ByteOrderMark);
    const std::string_view rest = marked ? bytes.substr(kUtf8ByteOrderMark.size()) : bytes;
    const std::size_t valid = utf8_prefix(rest);
    if (valid == rest.size() || marked) {
        DecodedExport decoded{marked ? Encoding::utf8_with_mark : Encoding::utf8, std::string(rest.substr(0, valid))};
        if (valid < rest.size()) {
            decoded.problem = Undecodable::not_utf8;
            decoded.byte = static_cast<unsigned char>(rest[valid]);
        }
        return decoded;
    }
    return from_windows1252(bytes, valid);
}

}  // namespace tolvank
