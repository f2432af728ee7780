#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "core/roster.hpp"
#include "store/table_file.hpp"
#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::random_bytes;
using testing::repeated;
using testing::stream_of;

using testing::Entries;

// The entries loaded from `table`, or nothing when it is rejected; a rejected table leaves
// an empty roster, whatever it had taken before the line that stopped it.
std::optional<Entries> load(std::string_view table, const TableSource& source) {
    Roster roster;
    if (load_roster(roster, source) != Loading::loaded) {
        EXPECT_EQ(entry_count(roster), 0U) << table;
        EXPECT_EQ(roster.id_starts, std::vector<std::uint32_t>{0}) << table;
        EXPECT_TRUE(holds_its_invariants(roster)) << table;
        return std::nullopt;
    }
    EXPECT_TRUE(holds_its_invariants(roster)) << table;
    EXPECT_EQ(roster.marks, std::vector<std::uint8_t>(roster.name_starts.size(), 0)) << table;
    Entries entries;
    std::size_t field_bytes = 0;  // where the listing's lines start follows from these
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        EXPECT_EQ(field_bytes_before(roster, i), field_bytes) << "entry " << i << " of " << table;
        entries.emplace_back(id_of(roster, i), name_of(roster, i));
        field_bytes += entries.back().first.size() + entries.back().second.size();
        EXPECT_EQ(id_of(roster, i).data()[id_of(roster, i).size()], '\0');
        EXPECT_EQ(name_of(roster, i).data()[name_of(roster, i).size()], '\0');
    }
    EXPECT_EQ(field_bytes_before(roster, roster.marks.size()), field_bytes) << table;
    return entries;
}

// The same through the store's source of `stream`'s bytes, which is closed after.
std::optional<Entries> load(std::string_view table, std::FILE* stream) {
    TableFile file{stream, {}};
    std::optional<Entries> loaded = load(table, table_source(file));
    std::fclose(stream);
    return loaded;
}

// The table serves twice, as the contents of the stream and as the text printed when a check
// fails.
std::optional<Entries> load(std::string_view table) {
    return load(table, stream_of(table));
}

// The ways a table reaches the loader: a regular file, read whole; a stream of no file
// (fmemopen), read through stdio in pieces; bytes in memory, handed out as asked; a pipe,
// read in whatever pieces it gives, here pieces of 1 to `most_written` bytes as the writer
// sends them.
enum class Source { file, memory_stream, bytes, pipe };

std::optional<Entries> load_from(Source source, const std::string& table, std::size_t most_written = 4096) {
    if (source == Source::file) {
        return load(table);
    }
    if (source == Source::bytes) {
        BytesReader reader{table};
        return load(table, bytes_source(reader));
    }
    if (source == Source::memory_stream) {
        // fmemopen of no bytes is refused; a stream of none is /dev/null's.
        return load(table, table.empty() ? std::fopen("/dev/null", "rb")
                                         : fmemopen(const_cast<char*>(table.data()), table.size(), "rb"));
    }
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        // A rejected table closes the pipe before it is all written: the write then fails.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::mt19937 random(static_cast<std::mt19937::result_type>(table.size()));
        for (std::size_t at = 0; at < table.size();) {
            const std::size_t size = std::min(table.size() - at, 1 + random() % most_written);
            const ssize_t written = write(ends[1], table.data() + at, size);
            if (written <= 0) {
                break;  // the loader stopped reading: it rejected the table
            }
            at += static_cast<std::size_t>(written);
        }
        close(ends[1]);
    });
    std::optional<Entries> loaded = load(table, fdopen(ends[0], "rb"));
    writer.join();
    return loaded;
}

// A table of entries whose fields hold any byte but whitespace, CR, Ctrl-Z and zero,
// with mixed line ends, separators, extra fields and trailing blank lines.
std::string random_table(std::mt19937::result_type seed) {
    std::string field_bytes;
    for (int byte = 1; byte < 256; ++byte) {
        // The range from '\t' to '\r' is the bytes 9 to 13, so it takes out CR and LF as well as
        // tab, vertical tab and form feed. With the space and Ctrl-Z gone too, 248 of the 255
        // bytes remain.
        if (byte != ' ' && (byte < '\t' || byte > '\r') && byte != 0x1A) {
            field_bytes += static_cast<char>(byte);
        }
    }
    std::mt19937 random(seed);
    const auto field = [&] { return random_bytes(1 + random() % 20, random(), field_bytes); };
    // Neither CR nor LF is among the separators: a CR alone would be dropped and join the two
    // fields, and an LF would split the line.
    const auto space = [&] { return random_bytes(1 + random() % 3, random(), " \t\v\f"); };
    std::string table;
    for (std::size_t line = 0, lines = 1 + random() % 300; line < lines; ++line) {
        // Neither fields nor separators are ever empty, so each line has its two fields and the
        // table loads.
        table += (random() % 4 == 0 ? space() : "") + field() + space() + field();
        table += random() % 5 == 0 ? space() + field() : "";
        table += random() % 2 == 0 ? "\r\n" : "\n";
    }
    // Blank lines are allowed only after the last entry, which is why they are added outside the
    // loop.
    return table + (random() % 2 == 0 ? "\n \r\n\t\n" : "");
}

// Numbers run from 0, so two entries give "ID0 N0\nID1 N1\n" and the last ID is one less than the
// count.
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
        {"nothing after Ctrl-Z is read, not even a line of one field",
         "A1 Ann\n\x1A"
         "x\n\nC3\n",
         {{"A1", "Ann"}}},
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
        {"a CR inside a field joins its two halves, in the ID and in the name",
         "A\r\r1 An\rn\r\nB2 B\rob x\r\n",
         {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"CR LF lines, then LF lines",
         "A1 Ann\r\nB2 Bob\r\nC3 Cid\nD4 Dan\n",
         {{"A1", "Ann"}, {"B2", "Bob"}, {"C3", "Cid"}, {"D4", "Dan"}}},
        {"LF lines, then CR LF lines", "A1 Ann\nB2 Bob\r\nC3 Cid\r\n", {{"A1", "Ann"}, {"B2", "Bob"}, {"C3", "Cid"}}},
        {"CR LF lines, the last one without a line feed", "A1 Ann\r\nB2 Bob", {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"a last line ending in CR alone", "A1 Ann\r\nB2 Bob\r", {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"wide separators and indents",
         "\t A1 \t Ann\r\n  B2\t\tBob  \r\nC3 Cid\r\n",
         {{"A1", "Ann"}, {"B2", "Bob"}, {"C3", "Cid"}}},
        {"a UTF-8 byte order mark at the start is dropped",
         "\xEF\xBB\xBF"
         "A1 Ann\r\nB2 Bob\r\n",
         {{"A1", "Ann"}, {"B2", "Bob"}}},
        {"a byte order mark anywhere else is text",
         "A1 \xEF\xBB\xBF"
         "Ann\n\xEF\xBB\xBF"
         "B2 Bob\n",
         {{"A1",
           "\xEF\xBB\xBF"
           "Ann"},
          {"\xEF\xBB\xBF"
           "B2",
           "Bob"}}},
        {"only a whole mark is dropped",
         "\xEF\xBB"
         "A1 Ann\n",
         {{"\xEF\xBB"
           "A1",
           "Ann"}}},
        {"a mark cut by a CR is no mark",
         "\xEF\r\xBB\xBF"
         "A1 Ann\n",
         {{"\xEF\xBB\xBF"
           "A1",
           "Ann"}}},
    };
    for (const Case& c : cases) {
        for (const Source source : {Source::file, Source::memory_stream, Source::bytes, Source::pipe}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", source " << static_cast<int>(source));
            const std::optional<Entries> loaded = load_from(source, c.table);
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(*loaded, c.entries);
        }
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
        {"a byte order mark alone", "\xEF\xBB\xBF"},
        {"a byte order mark and a blank line before the first entry", "\xEF\xBB\xBF\r\nA1 Ann\r\n"},
        {"a CR joins the two fields of a line into one", "A1 Ann\nB2\rBob\n"},
        {"a blank line between CR LF entries", "A1 Ann\r\n\r\nB2 Bob\r\n"},
    };
    for (const auto& [what, table] : cases) {
        for (const Source source : {Source::file, Source::memory_stream, Source::bytes, Source::pipe}) {
            EXPECT_FALSE(load_from(source, table).has_value()) << what << ", source " << static_cast<int>(source);
        }
    }
}

TEST(LoadRoster, RejectsATableThatCannotBeRead) {
    std::FILE* directory = std::fopen("/", "rb");  // opens, but every read fails
    ASSERT_NE(directory, nullptr);
    Roster roster;
    TableFile file{directory, {}};
    EXPECT_EQ(load_roster(roster, table_source(file)), Loading::abnormal);
    std::fclose(directory);
    EXPECT_EQ(entry_count(roster), 0U);
}

// The accepting side of the limit: exactly kMaxEntries entries load, while RejectsAbnormalTables
// refuses a table with one more.
TEST(LoadRoster, TakesTablesLargerThanOneReadAndAtTheLimit) {
    for (const std::string_view line_end : {"\n", "\r\n"}) {
        const std::optional<Entries> loaded = load(numbered_table(kMaxEntries, line_end));
        ASSERT_TRUE(loaded.has_value());
        // The count is checked first, so that a lost entry shows as a number before thousands of
        // entries are compared.
        ASSERT_EQ(loaded->size(), kMaxEntries);
        Entries expected;
        for (std::size_t i = 0; i < kMaxEntries; ++i) {
            expected.emplace_back(std::string("ID").append(std::to_string(i)),
                                  std::string("N").append(std::to_string(i)));
        }
        EXPECT_EQ(*loaded, expected);
    }
}

TEST(LoadRoster, ReadsATableFromAPipe) {
    const std::string table = numbered_table(20000);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        // The table is 277780 bytes, more than a Linux pipe holds by default, so this single write
        // stays blocked until the loader has read most of it. No signal is blocked here, as a
        // sound table is read to its end.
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
        // Lengths run from 0 to 47, so the empty table turns up too; the spaces are placeholders
        // that the loop overwrites.
        std::string table(random() % 48, ' ');
        for (char& byte : table) {
            byte = alphabet[random() % alphabet.size()];
        }
        if (round % 8 == 0) {
            // The draw gives 1 to 4 and is capped at 3, so half of these tables start with the
            // whole mark and the others with its first one or two bytes, which must stay as text.
            table.insert(0, "\xEF\xBB\xBF", std::min<std::size_t>(3, 1 + random() % 4));  // a mark, or part of one
        }
        const std::optional<Entries> expected = testing::model_table(table);
        // Stops at the first disagreement and prints the table with its unprintable bytes escaped,
        // so that the case can be copied.
        ASSERT_EQ(load(table), expected) << ::testing::PrintToString(table);
        // Two rejections also count as agreement, so the loaded tables are counted: without enough
        // of them the test could pass without comparing entries.
        loaded += expected.has_value() ? 1 : 0;
    }
    EXPECT_GT(loaded, 1000U) << "the generated tables should load often enough to compare entries";

    // Longer tables: entries of any field bytes, which load, and 64 KiB of any bytes, which do not.
    for (std::mt19937::result_type seed = 1; seed <= 8; ++seed) {
        const std::string table = seed % 2 == 0 ? random_bytes(1 << 16, seed) : random_table(seed);
        const std::optional<Entries> expected = testing::model_table(table);
        // Holds the model to what the generators promise: seeds 1, 3, 5 and 7 must load, and 2, 4,
        // 6 and 8 must not.
        EXPECT_EQ(expected.has_value(), seed % 2 == 1) << "seed " << seed;
        EXPECT_EQ(load(table), expected) << "seed " << seed;
    }
}

// A table of some hundred kilobytes, so that lines cross the pieces a pipe or a stream
// is read in: fields up to a few kilobytes with CRs inside, a zero byte followed by
// junk, mixed line ends and separators, a byte order mark; now and then one line that
// makes it abnormal.
std::string long_lined_table(std::mt19937::result_type seed) {
    std::mt19937 random(seed);
    std::string field_bytes;
    std::string junk_bytes;  // what may follow a zero byte: anything but a line feed and Ctrl-Z
    // Starts at 0, unlike random_table, because a zero byte may appear again in the junk after the
    // first one.
    for (int byte = 0; byte < 256; ++byte) {
        const bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
        if (!space && byte != 0 && byte != 0x1A) {
            field_bytes += static_cast<char>(byte);
        }
        if (byte != '\n' && byte != 0x1A) {
            junk_bytes += static_cast<char>(byte);
        }
    }
    const auto field = [&] {
        // One field in eight has 1 to 5000 bytes, the others 1 to 12.
        std::string bytes =
            random_bytes(1 + (random() % 8 == 0 ? random() % 5000 : random() % 12), random(), field_bytes);
        if (random() % 6 == 0) {
            // The CRs go in front of an existing byte, never behind the last one, and the loader
            // drops them, so the field's own bytes stay the same. A field has at least one byte,
            // so the remainder is defined.
            bytes.insert(random() % bytes.size(), random() % 2 == 0 ? "\r" : "\r\r");
        }
        return bytes;
    };
    const auto space = [&] {
        const std::string spaces = random_bytes(1 + random() % 3, random(), " \t\v\f");
        // At least one real blank always follows the CR; a CR as the only separator would join the
        // fields, as "B2\rBob" does.
        return random() % 4 == 0 ? "\r" + spaces : spaces;  // a CR beside whitespace is whitespace
    };
    std::string table = random() % 3 == 0 ? "\xEF\xBB\xBF" : "";
    const std::size_t lines = 100 + random() % 200;
    // One table in three gets a defect at a random line. For the others the value is the line
    // count, which the loop never reaches.
    const std::size_t defect = random() % 3 == 0 ? random() % lines : lines;
    for (std::size_t line = 0; line < lines; ++line) {
        if (line == defect) {
            // The regular line is still added below, so the blank line always has an entry after
            // it and makes the table abnormal even when it falls on the last round.
            table += random() % 2 == 0 ? field() + "\n" : "\n";  // one field, or a blank line before an entry
        }
        table += (random() % 4 == 0 ? space() : "") + field() + space() + field();
        switch (random() % 4) {
            case 0: table += space() + field(); break;
            // The zero byte is built by count because a "\0" literal would be taken as an empty C
            // string. The junk may hold blanks and text that would pass for further fields if the
            // line were not cut.
            case 1: table += std::string(1, '\0') + random_bytes(random() % 3000, random(), junk_bytes); break;
            default: break;
        }
        table += random() % 2 == 0 ? "\r\n" : "\n";
    }
    return table + (random() % 2 == 0 ? "\n \r\n\t\n" : "");
}

TEST(LoadRoster, AgreesWithTheLiteralRulesWhateverPiecesTheTableComesIn) {
    std::size_t loaded = 0;
    for (std::mt19937::result_type seed = 1; seed <= 24; ++seed) {
        const std::string table = long_lined_table(seed);
        const std::optional<Entries> expected = testing::model_table(table);
        loaded += expected.has_value() ? 1 : 0;
        for (const Source source : {Source::file, Source::memory_stream, Source::bytes, Source::pipe}) {
            EXPECT_EQ(load_from(source, table, 1 + seed * 397), expected)
                << "seed " << seed << ", source " << static_cast<int>(source);
        }
    }
    EXPECT_GT(loaded, 8U) << "most of the generated tables should load, to compare entries";
}

TEST(LoadRoster, KeepsNoBytesAfterAZeroByteThroughPieces) {
    // A zero byte ends a line's text, however far its line feed is; a Ctrl-Z in what is
    // skipped still ends the file.
    const std::string junk = random_bytes(std::size_t{3} << 20, 7, "abc \t\r\x80\xFF");
    const std::string skipped = "A1 Ann\nB2 Bob"s + '\0' + junk + "\nC3 Cid\n";
    const std::string ended = "A1 Ann\nB2 Bob"s + '\0' + junk + "\x1A\nC3\n";
    for (const Source source : {Source::file, Source::memory_stream, Source::bytes, Source::pipe}) {
        SCOPED_TRACE(static_cast<int>(source));
        EXPECT_EQ(load_from(source, skipped, 70000), (Entries{{"A1", "Ann"}, {"B2", "Bob"}, {"C3", "Cid"}}));
        EXPECT_EQ(load_from(source, ended, 70000), (Entries{{"A1", "Ann"}, {"B2", "Bob"}}));
    }
}

TEST(LoadRoster, TakesTheSizeOfARegularFileAsAHintOnly) {
    // A file may grow or shrink between its size and its reading: the loader reads to the
    // end whatever the size said, and a size past any table's is read in pieces.
    const std::string table = repeated("A1 Ann\r\nB2 Bob\n", 5000) + "C3 Cid";
    const std::optional<Entries> expected = load(table);
    ASSERT_TRUE(expected.has_value());
    for (const std::size_t hint :
         {std::size_t{0}, std::size_t{1}, table.size() / 2, table.size(), table.size() + 1, std::size_t{1} << 40}) {
        SCOPED_TRACE(hint);
        BytesReader reader{table};
        TableSource source = bytes_source(reader);
        source.whole_size = hint;
        EXPECT_EQ(load(table, source), expected);
    }
}

TEST(LoadRoster, RejectsATableWhoseReadingFailsAfterWholeLines) {
    // Whole entries are read before the error; they are no table all the same.
    const auto fails_second = [](void* from, char* into, std::size_t size) -> std::ptrdiff_t {
        BytesReader& reader = *static_cast<BytesReader*>(from);
        if (reader.at > 0) {
            return kReadFailed;
        }
        const std::size_t given = std::min(size, reader.bytes.size());
        std::copy_n(reader.bytes.data(), given, into);
        reader.at = given;
        return static_cast<std::ptrdiff_t>(given);
    };
    BytesReader reader{"A1 Ann\nB2 Bob\n"};
    Roster roster;
    EXPECT_EQ(load_roster(roster, TableSource{fails_second, &reader, std::nullopt}), Loading::abnormal);
    EXPECT_EQ(reader.at, reader.bytes.size());
    EXPECT_EQ(entry_count(roster), 0U);
    EXPECT_TRUE(holds_its_invariants(roster));
}

TEST(RosterInvariants, TellABrokenRosterFromASoundOne) {
    // Each change starts from a newly loaded roster that is first shown to be sound, so a true
    // result comes from that one change.
    const auto broken = [](const std::function<void(Roster&)>& breaking) {
        Roster roster = testing::roster_of("A1 Ann\r\nB2 Bob\r\n");
        EXPECT_TRUE(holds_its_invariants(roster));
        breaking(roster);
        return !holds_its_invariants(roster);
    };
    // A mark is 0 or 1 and nothing else.
    EXPECT_TRUE(broken([](Roster& r) { r.marks[1] = 2; }));
    // There must be as many marks as entries.
    EXPECT_TRUE(broken([](Roster& r) { r.marks.pop_back(); }));
    EXPECT_TRUE(broken([](Roster& r) { r.name_gap = 1; })) << "the zero byte after a name moves";
    // The byte just before a name has to be the zero that ends its ID.
    EXPECT_TRUE(broken([](Roster& r) { r.text.get()[r.name_starts[0] - 1] = 'x'; }));
    EXPECT_TRUE(broken([](Roster& r) { r.text.get()[r.id_starts[1]] = ' '; })) << "whitespace in an ID";
    // An ID runs from its start to the zero byte before the name. For "B2" the name starts 3 bytes
    // after the ID; at 1 byte after it, only the zero is left and the ID has no characters.
    EXPECT_TRUE(broken([](Roster& r) { r.name_starts[1] = r.id_starts[1] + 1; })) << "an empty ID";
    EXPECT_TRUE(broken([](Roster& r) { r.text.reset(); }));
}

TEST(CountMarks, CountsTheEntriesPresentAndAbsent) {
    Roster roster = testing::roster_of("A1 Ann\nB2 Bob\nC3 Cid\n");
    EXPECT_EQ(count_present(roster), 0);
    EXPECT_EQ(count_absent(roster), 3);
    // The mark is set directly, with no roll call: one of three entries is then present, and the
    // other two count as absent.
    roster.marks[1] = 1;
    EXPECT_EQ(count_present(roster), 1);
    EXPECT_EQ(count_absent(roster), 2);
}

// The largest roster, counted 16 marks at a time and the rest one by one: everyone, no one,
// and marks at random, with sizes that leave every remainder.
TEST(CountMarks, CountsEveryMarkOfALargeRoster) {
    std::mt19937 random(20261231);
    for (const std::size_t entries :
         {std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{4111}, std::size_t{32767}}) {
        std::string table;
        for (std::size_t entry = 0; entry < entries; ++entry) {
            table += "I" + std::to_string(entry) + " N\n";
        }
        Roster roster = testing::roster_of(table);
        for (const int kind : {0, 1, 2}) {
            std::size_t present = 0;
            for (std::uint8_t& mark : roster.marks) {
                mark = kind == 2 ? static_cast<std::uint8_t>(random() % 2) : static_cast<std::uint8_t>(kind);
                present += mark;
            }
            EXPECT_EQ(static_cast<std::size_t>(count_present(roster)), present) << entries << " entries, kind " << kind;
            EXPECT_EQ(static_cast<std::size_t>(count_absent(roster)), entries - present) << entries << " entries";
        }
    }
}

}  // namespace
}  // namespace tolvank
