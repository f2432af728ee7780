// The terminal key decoder over arbitrary bytes: it always takes at least one byte and
// never more than it has, waits only on a short start of a sequence, and decodes a key
// the same whatever follows it.
#include <cstdint>
#include <span>

#include "console/key_decoder.hpp"
#include "fuzz_support.hpp"

using namespace tolvank;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const unsigned char> rest(data, size);
    while (!rest.empty()) {
        const DecodedKey key = decode_key(rest, 0x7F);
        FUZZ_CHECK(key.length >= 1 && key.length <= rest.size());
        if (key.kind == KeyKind::incomplete) {
            FUZZ_CHECK(key.length == rest.size() && rest.size() <= 16 && rest[0] == 0x1B);
            break;
        }
        // Only a lone Escape and a sequence cut short by a byte that cannot continue it
        // are known by the byte after them; every other key stands on its own bytes.
        const DecodedKey alone = decode_key(rest.first(key.length), 0x7F);
        const bool known_by_next = key.kind == KeyKind::dropped || (key.kind == KeyKind::plain && key.code == 0x1B);
        if (!(known_by_next && alone.kind == KeyKind::incomplete)) {
            FUZZ_CHECK(alone.kind == key.kind && alone.length == key.length && alone.code == key.code);
        }
        if (key.kind == KeyKind::special) {
            FUZZ_CHECK(key.code != 0);
        }
        rest = rest.subspan(key.length);
    }
    return 0;
}
