#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tolvank {

// Output gathered into blocks, so that thousands of lines cost one stream write per
// block rather than a formatted print per line.
struct OutBlock {
    std::FILE* out = nullptr;
    std::size_t used = 0;
    std::array<char, 16384> bytes;  // written before they are read, so left uninitialised
};

inline void flush_block(OutBlock& block) {
    std::fwrite(block.bytes.data(), 1, block.used, block.out);
    block.used = 0;
}

inline void add(OutBlock& block, std::string_view piece) {
    if (piece.size() > block.bytes.size() - block.used) {
        flush_block(block);
        if (piece.size() > block.bytes.size()) {
            std::fwrite(piece.data(), 1, piece.size(), block.out);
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
