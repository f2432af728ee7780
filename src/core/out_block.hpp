#pragma once

// Output gathered into blocks before it is written, for the search's many match lines.

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace tolvank {

// Output gathered into blocks, so that thousands of lines cost one stream write per
// block rather than a formatted print per line.
// The blocks go to `out`, or, when `kept` is given, onto the end of that string instead.
struct OutBlock {
    std::FILE* out = nullptr;
    std::string* kept = nullptr;
    std::size_t used = 0;
    std::array<char, 16384> bytes;  // written before they are read, so left uninitialised
};

inline void write_out(OutBlock& block, const char* bytes, std::size_t size) {
    if (block.kept != nullptr) {
        block.kept->append(bytes, size);
    } else {
        std::fwrite(bytes, 1, size, block.out);
    }
}

inline void flush_block(OutBlock& block) {
    write_out(block, block.bytes.data(), block.used);
    block.used = 0;
}

inline void add(OutBlock& block, std::string_view piece) {
    if (piece.size() > block.bytes.size() - block.used) {
        flush_block(block);
        if (piece.size() > block.bytes.size()) {
            write_out(block, piece.data(), piece.size());
            return;
        }
    }
    std::memcpy(block.bytes.data() + block.used, piece.data(), piece.size());
    block.used += piece.size();
}

// Adds a short piece of a size known when compiling, copied without a call.
template <std::size_t N>
void add_fixed(OutBlock& block, const char (&piece)[N]) {
    constexpr std::size_t kSize = N - 1;  // without the literal's zero byte
    if (kSize > block.bytes.size() - block.used) {
        flush_block(block);
    }
    std::memcpy(block.bytes.data() + block.used, piece, kSize);
    block.used += kSize;
}

}  // namespace tolvank
