// Taking the marks of an earlier roll call's listing back, for --resume: only the exact
// listing of this table is taken, and anything else leaves the marks as they were.
#include "core/earlier_listing.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/listing_file.hpp"
#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;

// The listing of `table` with `marks`, by the literal reading of the rules.
std::string listing(std::string_view table, const std::string& marks) {
    return testing::model_listing(*testing::model_table(table), marks);
}

std::vector<std::uint8_t> marks_of(const std::string& digits) {
    std::vector<std::uint8_t> marks;
    for (const char digit : digits) {
        marks.push_back(digit == '1' ? 1 : 0);
    }
    return marks;
}

std::string written_listing(const Roster& roster) {
    const int fd = memfd_create("listing", 0);
    EXPECT_TRUE(write_listing(roster, fd));
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return bytes;
}

struct Case {
    std::string what;
    std::string listing;
    std::optional<std::string> marks;  // what it gives; nothing: refused
};

// Takes each case's listing into a roster of `table` whose marks are set beforehand, so
// that a refusal that changed them shows.
void check_cases(std::string_view table, const std::vector<Case>& cases) {
    Roster roster = testing::roster_of(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> before(entry_count(roster), 1);
        before.back() = 0;
        roster.marks = before;
        const bool taken = take_marks_from_listing(roster, c.listing);
        EXPECT_EQ(taken, c.marks.has_value());
        if (c.marks.has_value()) {
            EXPECT_EQ(roster.marks, marks_of(*c.marks));
            EXPECT_EQ(written_listing(roster), c.listing) << "the listing it took is not the one it writes";
        } else {
            EXPECT_EQ(roster.marks, before) << "a refused listing changed the marks";
        }
    }
}

constexpr const char* kTable = testing::kThreeEntries;

TEST(EarlierListing, TakesOnlyTheExactListingOfTheTable) {
    const std::string marked = listing(kTable, "101");
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string edited = marked;
        edited.replace(edited.find(from), from.size(), to);
        return edited;
    };
    std::vector<Case> cases = {
        {"the listing with marks", marked, "101"},
        {"no one marked", listing(kTable, "000"), "000"},
        {"everyone marked", listing(kTable, "111"), "111"},
        {"an extra byte at the end", marked + "x", std::nullopt},
        {"an extra byte in a name", with("Bjorn", "Bjorns"), std::nullopt},
        {"a wrong number", with("1\t3A02", "2\t3A02"), std::nullopt},
        {"a number with a leading zero", with("1\t3A02", "01\t3A02"), std::nullopt},
        {"an LF line end", with("Bjorn\t0\r\n", "Bjorn\t0\n"), std::nullopt},
        {"every line end LF", "No.\tID\tName\n0\t3A01\tAnna\t1\n1\t3A02\tBjorn\t0\n2\t3B01\tCecilia\t1\n",
         std::nullopt},
        {"an LF header", with("Name\r\n", "Name\n"), std::nullopt},
        {"a mark of 2", with("Bjorn\t0", "Bjorn\t2"), std::nullopt},
        {"a mark of two digits", with("Bjorn\t0", "Bjorn\t00"), std::nullopt},
        {"no mark", with("Bjorn\t0", "Bjorn\t"), std::nullopt},
        {"an ID edited in case", with("3B01", "3b01"), std::nullopt},
        {"spaces for tabs", with("1\t3A02\tBjorn", "1 3A02 Bjorn"), std::nullopt},
        {"another table's listing", listing("3A01 Anna\n3A02 Bjorn\n3B02 David\n", "101"), std::nullopt},
        {"a longer table's listing", listing("3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n3B02 David\n", "1010"),
         std::nullopt},
        {"an empty file", "", std::nullopt},
        {"a trailing empty line", marked + "\r\n", std::nullopt},
        {"a trailing entry's line", marked + "3\t3B02\tDavid\t0\r\n", std::nullopt},
        {"a zero byte after the end", marked + "\0"s, std::nullopt},
    };
    // Cut short anywhere, at each line end and inside each line.
    for (std::size_t size = 0; size < marked.size(); ++size) {
        cases.push_back({"cut to " + std::to_string(size) + " bytes", marked.substr(0, size), std::nullopt});
    }
    check_cases(kTable, cases);
}

// The listing holds the fields alone: a CR LF table, a table of two-digit entry numbers
// and double-byte names give the listing its own way, and take it back the same.
TEST(EarlierListing, TakesTheListingOfEveryKindOfTable) {
    const std::string crlf = "3A01\tAnna\r\n3A02\tBjorn\r\n";
    check_cases(crlf, {{"a CR LF table", listing(crlf, "01"), "01"},
                       {"its listing with the table's own line ends",
                        "No.\tID\tName\n0\t3A01\tAnna\t0\n1\t3A02\tBjorn\t1\n", std::nullopt}});
    std::string eleven;
    for (int entry = 0; entry < 11; ++entry) {
        eleven += "ID" + std::to_string(entry) + " N" + std::to_string(entry) + "\n";
    }
    const std::string marked = listing(eleven, "10000000001");
    std::string renumbered = marked;
    renumbered.replace(renumbered.find("10\tID10"), 2, "A");
    check_cases(eleven,
                {{"eleven entries", marked, "10000000001"},
                 {"the last number in hexadecimal", renumbered, std::nullopt},
                 {"one line fewer", listing(eleven.substr(0, eleven.rfind("ID10")), "1000000000"), std::nullopt}});
    const std::string double_byte = "3A01 \x93\x63\x92\x86\n3A02 \x8D\xB2\x93\xA1\n";
    check_cases(double_byte, {{"double-byte names", listing(double_byte, "11"), "11"}});
}

// What a listing of any table is worth as a backup, read whole or piece by piece as a
// start reads it: pieces of every size cut the marks and the lines anywhere.
TEST(ListingWorth, WholeOrInPiecesTheSameWorth) {
    const std::string marked = listing(kTable, "010");
    const std::string unmarked = listing(kTable, "000");
    struct WorthCase {
        const char* what;
        std::string bytes;
        bool empty;
        bool complete;
        bool present;
    };
    const WorthCase cases[] = {
        {"a whole listing with a mark", marked, false, true, true},
        {"a whole listing without", unmarked, false, true, false},
        {"the last mark present", listing(kTable, "001"), false, true, true},
        {"cut in the middle of a line", marked.substr(0, marked.size() - 9), false, false, true},
        {"cut before its last line end", marked.substr(0, marked.size() - 1), false, false, true},
        {"the header alone", "No.\tID\tName\r\n", false, false, false},
        {"LF line ends", "No.\tID\tName\n0\tA\tB\t1\n", false, false, false},
        {"numbered wrongly", "No.\tID\tName\r\n1\tA\tB\t1\r\n", false, false, true},
        {"a foreign file", "3A01 Anna\n", false, false, false},
        {"nothing", "", true, false, false},
    };
    for (const WorthCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ListingWorth whole = judge_listing(c.bytes);
        EXPECT_EQ(whole.empty, c.empty);
        EXPECT_EQ(whole.complete, c.complete);
        EXPECT_EQ(whole.present > 0, c.present);
        for (const std::size_t size :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{4096}}) {
            ListingScan scan;
            for (std::size_t at = 0; at < c.bytes.size(); at += size) {
                scan_listing_piece(scan, std::string_view(c.bytes).substr(at, size));
            }
            const ListingWorth scanned = worth_of_scan(scan);
            EXPECT_EQ(scanned.empty, c.empty) << size;
            EXPECT_EQ(scanned.complete, c.complete) << size;
            EXPECT_EQ(scanned.present > 0, c.present) << size;
        }
    }
}

// A listing of thousands of lines, as a start judges the largest: a single mark anywhere
// (at every place within the blocks the scan takes, across the runs it sums them in, and
// in the last bytes) is found, none where there is none, and its lines are all counted,
// whatever the pieces it comes in.
TEST(ListingWorth, ALongListingIsJudgedByEveryLineAndEveryMark) {
    std::string table;
    constexpr std::size_t kEntries = 5000;
    for (std::size_t entry = 0; entry < kEntries; ++entry) {
        table += "A" + std::to_string(entry) + " N" + std::to_string(entry * 7) + "\n";
    }
    std::vector<std::size_t> marked_entries;
    for (std::size_t entry = 0; entry < 260; ++entry) {
        marked_entries.push_back(entry);
    }
    for (std::size_t entry = kEntries - 40; entry < kEntries; ++entry) {
        marked_entries.push_back(entry);
    }
    const std::string none(kEntries, '0');
    for (const std::size_t marked : marked_entries) {
        std::string marks = none;
        marks[marked] = '1';
        const std::string bytes = listing(table, marks);
        for (const std::size_t size : {std::size_t{65536}, std::size_t{4097}, std::size_t{19}}) {
            ListingScan scan;
            for (std::size_t at = 0; at < bytes.size(); at += size) {
                scan_listing_piece(scan, std::string_view(bytes).substr(at, size));
            }
            ASSERT_EQ(scan.line_feeds, kEntries + 1) << "entry " << marked << ", pieces of " << size;
            const ListingWorth worth = worth_of_scan(scan);
            ASSERT_TRUE(worth.complete) << "entry " << marked << ", pieces of " << size;
            ASSERT_EQ(worth.present, 1U) << "entry " << marked << ", pieces of " << size;
        }
        // Cut short by its last byte, the mark is still seen (but on the line cut), by the
        // whole judging too.
        EXPECT_EQ(judge_listing(std::string_view(bytes).substr(0, bytes.size() - 1)).present,
                  marked + 1 < kEntries ? 1U : 0U)
            << marked;
    }
    const std::string unmarked = listing(table, none);
    ListingScan scan;
    scan_listing_piece(scan, unmarked);
    EXPECT_EQ(scan.line_feeds, kEntries + 1);
    EXPECT_TRUE(worth_of_scan(scan).complete);
    EXPECT_EQ(worth_of_scan(scan).present, 0U);
    // Near misses of a mark, at every place in a block: a '1' and a CR without the tab
    // before, or without the line feed after.
    for (const char* miss : {"\t01\r\n", "\t1\r\r\n"}) {
        for (std::size_t line = 0; line < 40; ++line) {
            std::string bytes = unmarked;
            std::size_t end = 0;
            for (std::size_t skipped = 0; skipped <= line; ++skipped) {
                end = bytes.find("\t0\r\n", end + 1);
            }
            bytes.replace(end, 4, miss);
            ListingScan missed;
            scan_listing_piece(missed, bytes);
            EXPECT_EQ(worth_of_scan(missed).present, 0U) << miss << " on line " << line;
            EXPECT_EQ(judge_listing(bytes).present, 0U) << miss << " on line " << line;
        }
    }
}

TEST(ListingWorth, ABackupIsReplacedOnlyByOneWorthAsMuch) {
    const ListingWorth none{};
    const ListingWorth marked_whole{.empty = false, .complete = true, .lines = 3, .present = 1};
    const ListingWorth marked_cut{.empty = false, .complete = false, .lines = 2, .present = 1};
    const ListingWorth unmarked_whole{.empty = false, .complete = true, .lines = 3, .present = 0};
    const ListingWorth unmarked_cut{.empty = false, .complete = false, .lines = 1, .present = 0};
    // From best to worst: each replaces those after it and its equal, never one before it.
    const ListingWorth order[] = {marked_whole, marked_cut, unmarked_whole, unmarked_cut};
    for (std::size_t newer = 0; newer < std::size(order); ++newer) {
        EXPECT_TRUE(worth_keeping_over(order[newer], none)) << newer;
        EXPECT_FALSE(worth_keeping_over(none, order[newer])) << newer;
        for (std::size_t older = 0; older < std::size(order); ++older) {
            EXPECT_EQ(worth_keeping_over(order[newer], order[older]), newer <= older) << newer << " over " << older;
        }
    }
    EXPECT_FALSE(worth_keeping_over(none, none)) << "nothing never replaces anything";
}

}  // namespace
}  // namespace tolvank
