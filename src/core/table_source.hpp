#pragma once

// Where the loader's bytes come from: all it needs of a file, so that it reads a regular
// file, a pipe or bytes already in memory alike and makes no system call of its own.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tolvank {

// What read_bytes returns for a read error.
constexpr std::ptrdiff_t kReadFailed = -1;

// The bytes of one table, from the first. `read_bytes` reads up to `size` of the next
// bytes of `reader` into `into` and returns how many, 0 at the end, or kReadFailed; after
// the end or an error it is not called again. `whole_size` is the size of a regular file,
// which the loader makes room for at once and reads whole; nothing for a pipe, a device
// or bytes of no known size, which it reads piece by piece.
struct TableSource {
    std::ptrdiff_t (*read_bytes)(void* reader, char* into, std::size_t size) = nullptr;
    void* reader = nullptr;
    std::optional<std::size_t> whole_size;
};

// Bytes in memory, handed out as asked, in pieces: a table that was read once already.
// Invariant: `at` <= bytes.size(), the bytes before it handed out.
struct BytesReader {
    std::string_view bytes;
    std::size_t at = 0;
};

// A source of `reader`'s bytes, which must outlive it.
TableSource bytes_source(BytesReader& reader);

}  // namespace tolvank
