// The loader's source of bytes already in memory.
#include "core/table_source.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tolvank {

// Serves a table from memory by copying out the next bytes on each call and advancing the caller's
// reader, which therefore feeds one pass.
TableSource bytes_source(BytesReader& reader) {
    const auto read_bytes = [](void* from, char* into, std::size_t size) -> std::ptrdiff_t {
        BytesReader& bytes = *static_cast<BytesReader*>(from);
        assert(bytes.at <= bytes.bytes.size());
        // With 10 bytes held and `at` 8, a request for 4 gives 2, the next 0: the end.
        const std::size_t given = std::min(size, bytes.bytes.size() - bytes.at);
        // An empty view's data() may be null, which memcpy must not get even for zero bytes.
        if (given > 0) {
            std::memcpy(into, bytes.bytes.data() + bytes.at, given);
        }
        bytes.at += given;
        return static_cast<std::ptrdiff_t>(given);
    };
    return {read_bytes, &reader, std::nullopt};
}

}  // namespace tolvank
