// The listing's bytes: a header, then one line per entry with its number, ID, name and
// mark, formatted in blocks for whoever stores them.
#include "core/listing_format.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>

namespace tolvank {

namespace {

// Each entry line holds, beside its number and fields, three tabs, the mark and CR LF.
constexpr std::size_t kLineFrame = 6;

// The file is written in blocks of this size, at offsets that are multiples of it.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// A line up to this long is formatted straight into the block, past its end if need be;
// a longer one is copied in pieces.
constexpr std::size_t kLongestDirectLine = 4096;

// An entry's number as decimal text, counted up entry by entry rather than converted, with
// a tab after the digits so that both go in one copy of a fixed size.
struct EntryNumber {
    std::array<char, 24> text{'0', '\t'};
    std::size_t digits = 1;
};

void count_up(EntryNumber& number) {
    std::size_t at = number.digits;
    while (at > 0 && number.text[at - 1] == '9') {
        number.text[--at] = '0';
    }
    if (at > 0) {
        ++number.text[at - 1];
        return;
    }
    // All nines: a one and zeros, one digit longer.
    number.text[0] = '1';
    number.text[number.digits] = '0';
    number.text[++number.digits] = '\t';
}

// The listing on its way to the file. Invariant: `used` < kBlockSize between lines, since a
// full block is sent at once; the bytes past it leave room for one direct line and the
// fixed-size copy of a number.
struct ListingBlock {
    ListingSink sink;
    std::size_t sent = 0;  // bytes of the listing already given to the sink
    std::size_t used = 0;
    bool ok = true;
    std::array<char, kBlockSize + kLongestDirectLine + sizeof(EntryNumber::text)> bytes;  // written before read
};

void send(ListingBlock& block, std::size_t size) {
    block.ok = block.ok && block.sink.take(block.sink.to, block.bytes.data(), size, block.sent);
    block.sent += size;
    block.used -= size;
    std::memmove(block.bytes.data(), block.bytes.data() + size, block.used);
}

void send_when_full(ListingBlock& block) {
    if (block.used >= kBlockSize) {
        send(block, kBlockSize);
    }
}

// Copies a piece of any length, a block at a time.
void add(ListingBlock& block, std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t size = std::min(piece.size(), kBlockSize - block.used);
        std::memcpy(block.bytes.data() + block.used, piece.data(), size);
        block.used += size;
        piece.remove_prefix(size);
        send_when_full(block);
    }
}

std::string_view mark_end(std::uint8_t mark) {
    return mark == 1 ? "\t1\r\n" : "\t0\r\n";
}

void add_line(ListingBlock& block, const EntryNumber& number, std::string_view id, std::string_view name,
              std::uint8_t mark) {
    const std::size_t length = number.digits + id.size() + name.size() + kLineFrame;
    if (length > kLongestDirectLine) {
        add(block, {number.text.data(), number.digits + 1});
        add(block, id);
        add(block, "\t");
        add(block, name);
        add(block, mark_end(mark));
        return;
    }
    char* at = block.bytes.data() + block.used;
    std::memcpy(at, number.text.data(), number.text.size());  // the fields overwrite what follows the tab
    at += number.digits + 1;
    std::memcpy(at, id.data(), id.size());
    at += id.size();
    *at++ = '\t';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    std::memcpy(at, mark_end(mark).data(), 4);
    block.used += length;
    send_when_full(block);
}

// The sum of the digits of the numbers 0 to `count` - 1.
std::size_t digits_before(std::size_t count) {
    std::size_t digits = count;  // one each, and one more for each power of ten a number reaches
    for (std::size_t power = 10; power < count; power *= 10) {
        digits += count - power;
    }
    return digits;
}

std::size_t line_start(const Roster& roster, std::size_t entry) {
    return kListingHeader.size() + digits_before(entry) + kLineFrame * entry + field_bytes_before(roster, entry);
}

}  // namespace

bool format_listing(const Roster& roster, const ListingSink& sink) {
    ListingBlock block;
    block.sink = sink;
    add(block, kListingHeader);
    EntryNumber number;
    for (std::size_t i = 0; i < entry_count(roster); ++i) {
        add_line(block, number, id_of(roster, i), name_of(roster, i), roster.marks[i]);
        count_up(number);
    }
    send(block, block.used);
    return block.ok;
}

std::size_t mark_offset(const Roster& roster, std::size_t entry) {
    assert(entry < entry_count(roster));
    // The mark is followed by CR LF, and the next line starts.
    return line_start(roster, entry + 1) - 3;
}

std::size_t listing_size(const Roster& roster) {
    return line_start(roster, entry_count(roster));
}

std::size_t line_offset(const Roster& roster, std::size_t entry) {
    assert(entry <= entry_count(roster));
    return line_start(roster, entry);
}

std::string listing_lines_from(const Roster& roster, std::size_t from) {
    std::string listing;
    const ListingSink into{[](void* to, const char* bytes, std::size_t size, std::size_t) {
                               static_cast<std::string*>(to)->append(bytes, size);
                               return true;
                           },
                           &listing};
    format_listing(roster, into);
    return listing.substr(line_offset(roster, from));
}

}  // namespace tolvank
