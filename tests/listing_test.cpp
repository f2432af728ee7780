#include "store/listing_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

std::string bytes_of(int fd) {
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

std::string listing_of(const Roster& roster) {
    const int fd = memfd_create("listing", 0);
    EXPECT_TRUE(write_listing(roster, fd));
    std::string bytes = bytes_of(fd);
    close(fd);
    return bytes;
}

// An entry for every byte that a field may hold, so that the numbers reach three digits.
std::string table_of_every_field_byte() {
    std::string table;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != ' ' && (byte < '\t' || byte > '\r') && byte != 0x1A) {
            const std::string field(3, static_cast<char>(byte));
            table += field + "ID " + field + "\n";
        }
    }
    return table;
}

// Twelve entries, so that the numbers reach two digits, with fields of several lengths.
std::string table_of_twelve() {
    std::string table;
    for (int i = 0; i < 12; ++i) {
        table += "ID" + std::string(static_cast<std::size_t>(i % 5 + 1), 'x') + std::to_string(i) + " " +
                 std::string(static_cast<std::size_t>(i * 7 % 13 + 1), '\xE0') + "\n";
    }
    return table;
}

// As many entries as a table may hold, so that the numbers reach five digits and the
// listing spans many blocks, each line at a different place in its block.
std::string table_of_the_most_entries() {
    std::string table;
    for (std::size_t i = 0; i < kMaxEntries; ++i) {
        table.append("E").append(std::to_string(i * 7919 % 100000)).append(" ");
        table.append(i % 23 + 1, 'n').append("\n");
    }
    return table;
}

// Lines a few bytes either side of 4 KiB, the longest that is formatted whole, and of
// 64 KiB, a block.
std::string table_of_lines_about(std::size_t line_length) {
    std::string table;
    for (std::size_t i = 0; i < 9; ++i) {
        // A line is its number and its ID, one byte each, the name, three tabs, the mark and CR LF.
        table += "A " + std::string(line_length - 8 - 4 + i, 'm') + "\n";
    }
    return table;
}

std::string marks_alternating(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) {
        marks += i % 3 == 1 ? '1' : '0';
    }
    return marks;
}

TEST(WriteListing, NumbersFromZeroWithCrLfLineEndsAndOneDigitMarks) {
    struct Case {
        const char* what;
        std::string table;
        std::string marks;                   // '0' or '1' for each entry
        std::optional<std::string> listing;  // the model's listing when not given
    };
    const std::string every_byte_marks = std::string(100, '0') + std::string(100, '1') + std::string(48, '0');
    const std::string megabyte_name(std::size_t{1} << 20, 'n');  // more than one output block
    const Case cases[] = {
        {"three entries", "A1 Ann\nB2 Bob\nC3 Cid\n", "010",
         "No.\tID\tName\r\n0\tA1\tAnn\t0\r\n1\tB2\tBob\t1\r\n2\tC3\tCid\t0\r\n"},
        {"two-digit numbers", table_of_twelve(), "100000000011", std::nullopt},
        {"every byte a field may hold, three-digit numbers", table_of_every_field_byte(), every_byte_marks,
         std::nullopt},
        {"a name of a megabyte", "3A01 " + megabyte_name + " x\n3A02 Bjorn\n", "01",
         "No.\tID\tName\r\n0\t3A01\t" + megabyte_name + "\t0\r\n1\t3A02\tBjorn\t1\r\n"},
        {"the most entries, five-digit numbers", table_of_the_most_entries(), marks_alternating(kMaxEntries),
         std::nullopt},
        {"lines about the longest formatted whole", table_of_lines_about(4096), "010010011", std::nullopt},
        {"lines about a block", table_of_lines_about(std::size_t{64} * 1024), "110000001", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Roster roster = testing::roster_of(c.table);
        ASSERT_EQ(roster.marks.size(), c.marks.size());
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            roster.marks[i] = c.marks[i] == '1' ? 1 : 0;
        }
        const std::string expected =
            c.listing ? *c.listing : testing::model_listing(*testing::model_table(c.table), c.marks);
        const std::string written = listing_of(roster);
        EXPECT_EQ(written, expected);
        // Where each mark stands follows from the lines before it: it is the one byte that
        // changes when the mark does.
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            const std::size_t at = mark_offset(roster, i);
            ASSERT_LT(at + 2, written.size()) << i;
            ASSERT_EQ(written.substr(at, 3), c.marks.substr(i, 1) + "\r\n") << i;
            ASSERT_EQ(written[at - 1], '\t') << i;
        }
        EXPECT_EQ(mark_offset(roster, c.marks.size() - 1) + 3, written.size());
    }
}

TEST(WriteListing, ReportsADescriptorThatCannotBeWritten) {
    const Roster roster = testing::roster_of("A1 Ann\n");
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(write_listing(roster, full));
    close(full);
}

// A listing on a file in a scratch directory, behind a descriptor that a test can point
// at /dev/full for a while, as a disk that fills up and then has room again.
struct ListingOnADisk {
    explicit ListingOnADisk(const std::string& table) : roster(testing::roster_of(table)) {
        disk = open((dir.path / "tolvank.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        full = open("/dev/full", O_WRONLY);
        listing.fd = dup(disk);
    }
    ~ListingOnADisk() {
        close(disk);
        close(full);
        if (listing.fd >= 0) {
            close(listing.fd);
        }
    }
    ListingOnADisk(const ListingOnADisk&) = delete;
    ListingOnADisk& operator=(const ListingOnADisk&) = delete;

    void disk_full(bool is_full) const {
        ASSERT_EQ(dup2(is_full ? full : disk, listing.fd), listing.fd);
    }
    bool mark(std::size_t entry, std::uint8_t mark) {
        roster.marks[entry] = mark;
        return record_mark(listing, entry, mark);
    }
    std::string on_disk() const {
        return bytes_of(disk);
    }
    // Puts `byte` in the file where entry `entry`'s mark stands, behind the listing's back.
    void scribble(std::size_t entry, char byte) const {
        ASSERT_EQ(pwrite(disk, &byte, 1, static_cast<off_t>(mark_offset(roster, entry))), 1);
    }

    testing::ScratchDir dir;
    Roster roster;
    int disk = -1;
    int full = -1;
    Listing listing;
};

TEST(KeptListing, EachMarkWritesItsOneByteInPlace) {
    const std::string table = table_of_twelve();
    const testing::Entries entries = *testing::model_table(table);
    ListingOnADisk file(table);
    start_listing(file.listing, file.roster);
    std::string marks(12, '0');
    EXPECT_EQ(file.on_disk(), testing::model_listing(entries, marks));
    // A byte changed behind the listing's back stays: a mark writes its own byte alone.
    file.scribble(4, 'x');
    const struct {
        std::size_t entry;
        std::uint8_t mark;
    } steps[] = {{0, 1}, {11, 1}, {5, 1}, {9, 1}, {10, 1}, {11, 0}, {0, 1}};  // the last one has it already
    for (const auto& step : steps) {
        file.mark(step.entry, step.mark);
        marks[step.entry] = step.mark == 1 ? '1' : '0';
        std::string expected = testing::model_listing(entries, marks);
        expected[mark_offset(file.roster, 4)] = 'x';
        EXPECT_EQ(file.on_disk(), expected) << step.entry;
    }
    EXPECT_FALSE(file.listing.failed);
    EXPECT_EQ(file.listing.state, ListingState::current);
    EXPECT_TRUE(finish_listing(file.listing));
    EXPECT_EQ(file.listing.fd, -1);
    std::string expected = testing::model_listing(entries, marks);
    expected[mark_offset(file.roster, 4)] = 'x';
    EXPECT_EQ(file.on_disk(), expected) << "the end wrote the listing again";
}

TEST(KeptListing, AfterAFailedWriteTheNextMarkWritesItWholeUntilOneSucceeds) {
    struct Step {
        bool disk_full;
        std::optional<std::size_t> entry;  // marked present; nothing for the start
        const char* file;                  // the marks on the disk afterwards, or "" for what a full disk left
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"full at the start, room at the first mark", {{true, std::nullopt, ""}, {false, 3, "000100000000"}}},
        {"full for one mark, room at the next",
         {{false, std::nullopt, "000000000000"}, {true, 3, "000000000000"}, {false, 7, "000100010000"}}},
        {"full at the start and for two marks",
         {{true, std::nullopt, ""}, {true, 3, ""}, {true, 5, ""}, {false, 7, "000101010000"}}},
    };
    const std::string table = table_of_twelve();
    const testing::Entries entries = *testing::model_table(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::CaughtErrors errors;
        ListingOnADisk file(table);
        for (const Step& step : c.steps) {
            file.disk_full(step.disk_full);
            const bool written = step.entry ? file.mark(*step.entry, 1) : start_listing(file.listing, file.roster);
            EXPECT_EQ(written, !step.disk_full);
            EXPECT_EQ(file.listing.state != ListingState::current, step.disk_full);
            EXPECT_EQ(file.on_disk(), *step.file == '\0' ? "" : testing::model_listing(entries, step.file));
        }
        // Written whole once, the listing is current again: the next mark writes its byte alone.
        file.scribble(0, 'x');
        file.mark(11, 1);
        std::string expected = testing::model_listing(entries, c.steps.back().file);
        expected[mark_offset(file.roster, 0)] = 'x';
        expected[mark_offset(file.roster, 11)] = '1';
        EXPECT_EQ(file.on_disk(), expected);
        EXPECT_FALSE(finish_listing(file.listing)) << "the failure is still reported at the end";
        EXPECT_EQ(errors.take(), "") << "the listing prints no message of its own";
    }
}

TEST(KeptListing, AfterAFailedWriteTheEndWritesItWholeAgain) {
    const std::string table = table_of_twelve();
    const testing::Entries entries = *testing::model_table(table);
    const testing::CaughtErrors errors;
    ListingOnADisk file(table);
    start_listing(file.listing, file.roster);
    // The disk is full for the write of one mark, and has room again at the end.
    file.disk_full(true);
    EXPECT_FALSE(file.mark(3, 1));
    file.disk_full(false);
    std::string marks(12, '0');
    EXPECT_EQ(file.on_disk(), testing::model_listing(entries, marks)) << "the mark reached the disk";
    EXPECT_FALSE(finish_listing(file.listing));
    marks[3] = '1';
    EXPECT_EQ(file.on_disk(), testing::model_listing(entries, marks));
    EXPECT_EQ(errors.take(), "");
}

TEST(KeptListing, AFullDiskIsAFailureThatTheEndReports) {
    const testing::CaughtErrors errors;
    Roster roster = testing::roster_of("A1 Ann\n");
    Listing listing;
    listing.fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(listing.fd, 0);
    EXPECT_FALSE(start_listing(listing, roster));
    EXPECT_TRUE(listing.failed);
    roster.marks[0] = 1;
    EXPECT_FALSE(record_mark(listing, 0, 1));
    EXPECT_FALSE(finish_listing(listing));
    EXPECT_EQ(errors.take(), "");
}

}  // namespace
}  // namespace tolvank
