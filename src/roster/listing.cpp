#include "roster/listing.hpp"

#include <unistd.h>

#include <cerrno>

namespace tolvank {

namespace {

// Flushes the file's data to the disk. A device or pipe has nothing to flush there.
bool flush_to_disk(std::FILE* file) {
    return std::fflush(file) == 0 && (fdatasync(fileno(file)) == 0 || errno == EINVAL);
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
    off_t at = std::fprintf(listing, "No.\tID\tName\r\n");
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        const int written = std::fprintf(listing, "%zu\t%s\t%s\t%1d\r\n", i, id_of(roster, i).data(),
                                         name_of(roster, i).data(), roster.marks[i] == 1 ? 1 : 0);
        if (mark_at != nullptr) {
            mark_at->push_back(at + written - 3);  // the digit before CR LF
        }
        at += written;
    }
    return std::ferror(listing) == 0;
}

void start_listing(Listing& listing, const Roster& roster) {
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
    if (pwrite(fileno(listing.file), &digit, 1, listing.mark_at[entry]) != 1 ||
        (fdatasync(fileno(listing.file)) != 0 && errno != EINVAL)) {
        listing.failed = true;
    }
}

bool finish_listing(Listing& listing, const Roster& roster) {
    const bool written = rewrite_whole(listing, roster, nullptr);
    return std::fclose(listing.file) == 0 && written && !listing.failed;
}

}  // namespace tolvank
