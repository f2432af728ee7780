#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "roster/roster.hpp"
#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::repeated;
using testing::stream_of;

using testing::Entries;

// The entries loaded from `table`, or nothing when it is rejected.
std::optional<Entries> load(std::string_view table, std::FILE* stream) {
    Roster roster;
    if (!load_roster(roster, stream)) {
        std::fclose(stream);
        return std::nullopt;
    }
    EXPECT_EQ(roster.marks, std::vector<std::uint8_t>(roster.id_starts.size() - 1, 0)) << table;
    Entries entries;
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        entries.emplace_back(id_of(roster, i), name_of(roster, i));
    }
    return entries;
}

std::optional<Entries> load(std::string_view table) {
    return load(table, stream_of(table));
}

std::string random_bytes(std::size_t size, std::mt19937::result_type seed, std::string_view alphabet = {}) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        const auto pick = random();
        byte = alphabet.empty() ? static_cast<char>(pick & 0xFF) : alphabet[pick % alphabet.size()];
    }
    return bytes;
}

// A table of entries whose fields hold any byte but whitespace, CR, Ctrl-Z and zero,
// with mixed line ends, separators, extra fields and trailing blank lines.
std::string random_table(std::mt19937::result_type seed) {
    std::string field_bytes;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != ' ' && (byte < '\t' || byte > '\r') && byte != 0x1A) {
            field_bytes += static_cast<char>(byte);
        }
    }
    std::mt19937 random(seed);
    const auto field = [&] { return random_bytes(1 + random() % 20, random(), field_bytes); };
    const auto space = [&] { return random_bytes(1 + random() % 3, random(), " \t\v\f"); };
    std::string table;
    for (std::size_t line = 0, lines = 1 + random() % 300; line < lines; ++line) {
        table += (random() % 4 == 0 ? space() : "") + field() + space() + field();
        table += random() % 5 == 0 ? space() + field() : "";
        table += random() % 2 == 0 ? "\r\n" : "\n";
    }
    return table + (random() % 2 == 0 ? "\n \r\n\t\n" : "");
}

std::string numbered_table(std::size_t entries, std::string_view line_end = "\n") {
    std::string table;
    for (std::size_t i = 0; i < entries; ++i) {
        table += "ID" + std::to_string(i) + " N" + std::to_string(i) + std::string(line_end);
    }
    return table;
}

TEST(LoadRoster, ReadsEntriesAsDosTextFiles) {
    struct Case {
        const char* what;
        std::string table;
        Entries entries;
    };
    const std::string long_id(300, 'I');
    const std::string long_name(1 << 20, 'n');
    const Case cases[] = {
        {"one entry", "A1 Ann\n", {{"A1", "Ann"}}},
        {"read as DOS text: CRs dropped, Ctrl-Z the end",
         "A\r1 Ann\r\nB2 Bob\x1A"
         "C\n3 Cid\n",
         {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"last line without a line feed", "A1 Ann\nB2 Bob", {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"a third field is ignored", "A1 Ann Marie Smith\n", {{"A1", "Ann"}}},
        {"every ASCII whitespace separates", " \t\vA1\f\t Ann \v\n", {{"A1", "Ann"}}},
        {"bytes above 0x7F are field bytes", "\x82\xA0\x85 \x93\xFA\xA0\n", {{"\x82\xA0\x85", "\x93\xFA\xA0"}}},
        {"a zero byte ends the line's text, inside a field or after it",
         "A1 An\0n x\nB2 Bob\0 x\n"s,
         {{"A1", "An"}, {"B2", "Bob"}}},
        {"blank lines after the last entry", "A1 Ann\nB2 Bob\n\n \t\n\r\n\n", {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"a line of 254 characters is one entry",
         std::string(200, 'x') + " " + std::string(53, 'y') + "\nB2 Bob\n",
         {{std::string(200, 'x'), std::string(53, 'y')}, {"B2", "Bob"}}},
        {"long fields are kept whole",
         long_id + " " + long_name + " x\nB2 Bob\n",
         {{long_id, long_name}, {"B2", "Bob"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Entries> loaded = load(c.table);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, c.entries);
    }
}

TEST(LoadRoster, RejectsAbnormalTables) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"blank lines only", "\n \n\t\r\n"},
        {"Ctrl-Z before any entry",
         "\x1A"
         "A1 Ann\n"},
        {"one field", "A1\n"},
        {"one field after entries", "A1 Ann\nB2 Bob\nC3\n"},
        {"one field after the trailing blank lines", "A1 Ann\n\nC3\n"},
        {"one field, the rest cut by a zero byte", "A1\0 Ann\n"s},
        {"one field cut by a zero byte after an entry", "A1 Ann\nB2\0 Bob\n"s},
        {"one field of a megabyte after an entry", "A1 Ann\n" + repeated("n", std::size_t{1} << 20) + "\n"},
        {"blank line before the first entry", "\nA1 Ann\n"},
        {"blank line between entries", "A1 Ann\n  \nB2 Bob\n"},
        {"more than 32767 entries", numbered_table(kMaxEntries + 1)},
    };
    for (const auto& [what, table] : cases) {
        EXPECT_FALSE(load(table).has_value()) << what;
    }
}

TEST(LoadRoster, TakesTablesLargerThanOneReadAndAtTheLimit) {
    for (const std::string_view line_end : {"\n", "\r\n"}) {
        const std::optional<Entries> loaded = load(numbered_table(kMaxEntries, line_end));
        ASSERT_TRUE(loaded.has_value());
        ASSERT_EQ(loaded->size(), kMaxEntries);
        Entries expected;
        for (std::size_t i = 0; i < kMaxEntries; ++i) {
            expected.emplace_back(std::string("ID").append(std::to_string(i)), std::string("N").append(std::to_string(i)));
        }
        EXPECT_EQ(*loaded, expected);
    }
}

TEST(LoadRoster, ReadsATableFromAPipe) {
    const std::string table = numbered_table(20000);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        ASSERT_EQ(write(ends[1], table.data(), table.size()), static_cast<ssize_t>(table.size()));
        close(ends[1]);
    });
    const std::optional<Entries> loaded = load(table, fdopen(ends[0], "rb"));
    writer.join();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), 20000U);
    EXPECT_EQ(loaded->back(), std::make_pair(std::string("ID19999"), std::string("N19999")));
}

TEST(LoadRoster, AgreesWithTheLiteralRulesOnGeneratedTables) {
    // Bytes that the rules treat differently, letters most often so that entries form.
    const std::string alphabet = "aaaaBBB\xE0\xE0     \t\t\v\f\n\n\n\n\r\r"s + '\0' + "\x1A";
    std::mt19937 random(20261220);
    std::size_t loaded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string table(random() % 48, ' ');
        for (char& byte : table) {
            byte = alphabet[random() % alphabet.size()];
        }
        const std::optional<Entries> expected = testing::model_table(table);
        ASSERT_EQ(load(table), expected) << ::testing::PrintToString(table);
        loaded += expected.has_value() ? 1 : 0;
    }
    EXPECT_GT(loaded, 1000U) << "the generated tables should load often enough to compare entries";

    // Longer tables: entries of any field bytes, which load, and 64 KiB of any bytes, which do not.
    for (std::mt19937::result_type seed = 1; seed <= 8; ++seed) {
        const std::string table = seed % 2 == 0 ? random_bytes(1 << 16, seed) : random_table(seed);
        const std::optional<Entries> expected = testing::model_table(table);
        EXPECT_EQ(expected.has_value(), seed % 2 == 1) << "seed " << seed;
        EXPECT_EQ(load(table), expected) << "seed " << seed;
    }
}

TEST(CountMarks, CountsTheEntriesPresentAndAbsent) {
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    EXPECT_EQ(count_present(roster), 0);
    EXPECT_EQ(count_absent(roster), 3);
    roster.marks[1] = 1;
    EXPECT_EQ(count_present(roster), 1);
    EXPECT_EQ(count_absent(roster), 2);
}

}  // namespace
}  // namespace tolvank
