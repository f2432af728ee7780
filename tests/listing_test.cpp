#include "roster/listing.hpp"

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

// Twelve entries, so that the numbers reach two digits, with fields of several lengths.
std::string table_of_twelve() {
    std::string table;
    for (int i = 0; i < 12; ++i) {
        table += "ID" + std::string(static_cast<std::size_t>(i % 5 + 1), 'x') + std::to_string(i) + " " +
                 std::string(static_cast<std::size_t>(i * 7 % 13 + 1), '\xE0') + "\n";
    }
    return table;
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
    Roster roster = testing::roster_of(table);
    Listing listing;
    listing.file = std::tmpfile();
    start_listing(listing, roster);
    roster.marks[3] = 1;
    listing.failed = true;  // as if the write of this mark had failed
    const int copy = dup(fileno(listing.file));
    EXPECT_FALSE(finish_listing(listing, roster));
    std::FILE* reopened = fdopen(copy, "rb");
    std::string marks(12, '0');
    marks[3] = '1';
    EXPECT_EQ(file_bytes(reopened), testing::model_listing(*testing::model_table(table), marks));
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
