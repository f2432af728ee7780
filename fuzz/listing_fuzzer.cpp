// Taking the marks of an earlier listing over arbitrary bytes. The input is a table, a
// form feed, then the listing (a form feed never stands inside a field). The marks must
// either stay as they were, or be taken from a listing that write_listing() gives back to
// the byte; and every listing that write_listing() gives is taken, with its marks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/earlier_listing.hpp"
#include "core/roster.hpp"
#include "fuzz_support.hpp"
#include "store/listing_file.hpp"

namespace {

using namespace tolvank;

std::string written_listing(const Roster& roster) {
    const int fd = memfd_create("listing", 0);
    FUZZ_CHECK(write_listing(roster, fd));
    std::string bytes = read_back(fd);
    close(fd);
    return bytes;
}

// Marks that differ from entry to entry, and from input to input, by `seed`.
std::vector<std::uint8_t> some_marks(std::size_t count, std::size_t seed) {
    std::vector<std::uint8_t> marks(count);
    for (std::size_t i = 0; i < count; ++i) {
        marks[i] = static_cast<std::uint8_t>(((i + seed) * 2654435761U >> 7) & 1);
    }
    return marks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\f');
    const std::string_view table = input.substr(0, split);
    const std::string_view listing = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    BytesReader reader{table};
    Roster roster;
    if (load_roster(roster, bytes_source(reader)) != Loading::loaded) {
        return 0;
    }
    const std::vector<std::uint8_t> before = some_marks(entry_count(roster), size);
    roster.marks = before;
    if (take_marks_from_listing(roster, listing)) {
        FUZZ_CHECK(roster.marks.size() == before.size());
        FUZZ_CHECK(written_listing(roster) == listing);
    } else {
        FUZZ_CHECK(roster.marks == before);
    }
    // The other way round: what the roster writes, it takes back whole.
    const std::vector<std::uint8_t> marks = some_marks(entry_count(roster), listing.size() + 1);
    roster.marks = marks;
    const std::string written = written_listing(roster);
    roster.marks = before;
    FUZZ_CHECK(take_marks_from_listing(roster, written));
    FUZZ_CHECK(roster.marks == marks);
    return 0;
}
