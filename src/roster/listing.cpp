#include "listing.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "out_block.hpp"

namespace tolvank {

namespace {

// Flushes what was written to `fd` to the disk. A device or pipe has nothing to flush there.
bool sync_to_disk(int fd) {
    return fdatasync(fd) == 0 || errno == EINVAL;
}

bool flush_to_disk(std::FILE* file) {
    return std::fflush(file) == 0 && sync_to_disk(fileno(file));
}

bool rewrite_whole(Listing& listing, const Roster& roster, std::vector<off_t>* mark_at) {
    return std::fseek(listing.file, 0, SEEK_SET) == 0 && write_listing(roster, listing.file, mark_at) &&
           flush_to_disk(listing.file);
}

}  // namespace

bool write_listing(const Roster& roster, std::FILE* listing, std::vector<off_t>* mark_at) {
    if (listing == nullptr) {
        return true;
    }
    // The listing is a DOS text file: its lines end in CR LF.
    OutBlock block;
    block.out = listing;
    add(block, "No.\tID\tName\r\n");
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        std::array<char, 24> number{};
        const char* number_end = std::to_chars(number.data(), number.data() + number.size(), i).ptr;
        add(block, {number.data(), static_cast<std::size_t>(number_end - number.data())});
        add_fixed(block, "\t");
        add(block, id_of(roster, i));
        add_fixed(block, "\t");
        add(block, name_of(roster, i));
        add_fixed(block, "\t");
        if (mark_at != nullptr) {
            mark_at->push_back(static_cast<off_t>(block.total));
        }
        if (roster.marks[i] == 1) {
            add_fixed(block, "1\r\n");
        } else {
            add_fixed(block, "0\r\n");
        }
    }
    flush_block(block);
    return std::ferror(listing) == 0;
}

void start_listing(Listing& listing, const Roster& roster) {
    if (listing.file == nullptr) {
        return;
    }
    listing.mark_at.reserve(roster.marks.size());
    if (!rewrite_whole(listing, roster, &listing.mark_at)) {
        listing.failed = true;
        listing.mark_at.clear();
    }
}

void record_mark(Listing& listing, std::size_t entry, std::uint8_t mark) {
    if (listing.mark_at.empty()) {
        return;  // the listing was never written whole; the end of the run will try again
    }
    const char digit = mark == 1 ? '1' : '0';
    const int fd = fileno(listing.file);
    if (pwrite(fd, &digit, 1, listing.mark_at[entry]) != 1 || !sync_to_disk(fd)) {
        listing.failed = true;
    }
}

bool finish_listing(Listing& listing, const Roster& roster) {
    if (listing.file == nullptr) {
        return !listing.failed;
    }
    // Kept current all along, the file needs one last whole write only after a failure,
    // which is still reported: the marks were not on the disk when they were confirmed.
    if (listing.failed) {
        rewrite_whole(listing, roster, nullptr);
    }
    const bool closed = std::fclose(listing.file) == 0;
    listing.file = nullptr;
    return closed && !listing.failed;
}

}  // namespace tolvank
