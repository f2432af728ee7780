#include "roster/listing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

std::string file_bytes(std::FILE* file) {
    std::fflush(file);
    std::string bytes(static_cast<std::size_t>(lseek(fileno(file), 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fileno(file), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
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

TEST(WriteListing, NumbersFromZeroWithCrLfLineEndsAndOneDigitMarks) {
    struct Case {
        const char* what;
        std::string table;
        std::string marks;  // '0' or '1' for each entry
        std::string listing;
    };
    const std::string twelve = table_of_twelve();
    const std::string every_byte = table_of_every_field_byte();
    const std::string every_byte_marks = std::string(100, '0') + std::string(100, '1') + std::string(48, '0');
    const std::string megabyte_name(std::size_t{1} << 20, 'n');  // more than one output block
    const std::string two_entries = "3A01 " + megabyte_name + " x\n3A02 Bjorn\n";
    const Case cases[] = {
        {"three entries", "A1 Ann\nB2 Bob\nC3 Cid\n", "010",
         "No.\tID\tName\r\n0\tA1\tAnn\t0\r\n1\tB2\tBob\t1\r\n2\tC3\tCid\t0\r\n"},
        {"two-digit numbers", twelve, "100000000011",
         testing::model_listing(*testing::model_table(twelve), "100000000011")},
        {"every byte a field may hold, three-digit numbers", every_byte, every_byte_marks,
         testing::model_listing(*testing::model_table(every_byte), every_byte_marks)},
        {"a name of a megabyte", two_entries, "01",
         "No.\tID\tName\r\n0\t3A01\t" + megabyte_name + "\t0\r\n1\t3A02\tBjorn\t1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Roster roster = testing::roster_of(c.table);
        ASSERT_EQ(roster.marks.size(), c.marks.size());
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            roster.marks[i] = c.marks[i] == '1' ? 1 : 0;
        }
        testing::Capture listing;
        EXPECT_TRUE(write_listing(roster, listing.stream));
        EXPECT_EQ(listing.take(), c.listing);
    }
}

TEST(WriteListing, ReportsAStreamThatCannotBeWritten) {
    Roster roster = testing::roster_of("A1 Ann\n");
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_FALSE(write_listing(roster, full));
    std::fclose(full);
}

TEST(KeptListing, EachMarkRewritesItsOneByteInPlace) {
    const std::string table = table_of_twelve();
    const testing::Entries entries = *testing::model_table(table);
    Roster roster = testing::roster_of(table);
    Listing listing;
    listing.file = std::tmpfile();
    start_listing(listing, roster);
    std::string marks(12, '0');
    EXPECT_EQ(file_bytes(listing.file), testing::model_listing(entries, marks));
    for (const std::size_t entry : {0U, 11U, 5U, 9U, 10U}) {
        record_mark(listing, entry, 1);
        marks[entry] = '1';
        EXPECT_EQ(file_bytes(listing.file), testing::model_listing(entries, marks)) << entry;
    }
    record_mark(listing, 11, 0);
    record_mark(listing, 0, 1);  // the mark it already has is written too
    marks[11] = '0';
    EXPECT_EQ(file_bytes(listing.file), testing::model_listing(entries, marks));
    EXPECT_FALSE(listing.failed);
    const int copy = dup(fileno(listing.file));
    EXPECT_TRUE(finish_listing(listing, roster));
    std::FILE* reopened = fdopen(copy, "rb");
    EXPECT_EQ(file_bytes(reopened), testing::model_listing(entries, marks));
    std::fclose(reopened);
}

TEST(KeptListing, AfterAFailedWriteTheEndWritesItWholeAgain) {
    const std::string table = table_of_twelve();
    const testing::Entries entries = *testing::model_table(table);
    Roster roster = testing::roster_of(table);
    Listing listing;
    listing.file = std::tmpfile();
    start_listing(listing, roster);
    const int listing_fd = fileno(listing.file);
    const int disk_file = dup(listing_fd);
    // The disk is full for the write of one mark, and has room again at the end.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ASSERT_EQ(dup2(full, listing_fd), listing_fd);
    roster.marks[3] = 1;
    record_mark(listing, 3, 1);
    ASSERT_EQ(dup2(disk_file, listing_fd), listing_fd);
    close(full);
    std::FILE* reopened = fdopen(disk_file, "rb");
    std::string marks(12, '0');
    EXPECT_EQ(file_bytes(reopened), testing::model_listing(entries, marks)) << "the mark reached the disk";
    EXPECT_FALSE(finish_listing(listing, roster));
    marks[3] = '1';
    EXPECT_EQ(file_bytes(reopened), testing::model_listing(entries, marks));
    std::fclose(reopened);
}

TEST(KeptListing, AFullDiskIsAFailureThatTheEndReports) {
    Roster roster = testing::roster_of("A1 Ann\n");
    Listing listing;
    listing.file = std::fopen("/dev/full", "w");
    ASSERT_NE(listing.file, nullptr);
    start_listing(listing, roster);
    EXPECT_TRUE(listing.failed);
    record_mark(listing, 0, 1);
    EXPECT_FALSE(finish_listing(listing, roster));
}

}  // namespace
}  // namespace tolvank
