#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::repeated;
using testing::run_program;
using testing::ScratchDir;
using testing::totals;

constexpr const char* kPrompt = testing::kDialoguePrompt;
constexpr const char* kQuit = "Input->\nQuit? (Y=SPC)\n";
constexpr const char* kTable = testing::kThreeEntries;
constexpr const char* kHeader = "No.\tID\tName\r\n";

std::string listing(const std::string& marks) {
    return kHeader + "0\t3A01\tAnna\t"s + marks[0] + "\r\n1\t3A02\tBjorn\t" + marks[1] + "\r\n2\t3B01\tCecilia\t" +
           marks[2] + "\r\n";
}

struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written into the directory first
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string out;
    std::string err;
    std::optional<std::string> listing;  // nothing: the listing file must not exist
};

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) {
        dir.write(name, bytes);
    }
    const testing::Run run = run_program(dir, c.args, {c.keys});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    const bool listed = std::filesystem::exists(dir.path / "tolvank.dat");
    EXPECT_EQ(listed, c.listing.has_value());
    if (listed && c.listing.has_value()) {
        EXPECT_EQ(dir.read("tolvank.dat"), *c.listing);
    }
}

TEST(Program, StartUpFailures) {
    const std::string long_name = repeated("d", 300) + ".tbl";
    const Case cases[] = {
        {"two arguments", {{"a", kTable}}, {"a", "b"}, ". ", 2, "", "Usage: tolvank <filename>\n", std::nullopt},
        {"missing table, stale listing emptied",
         {{"tolvank.dat", "stale"}},
         {"nope.tbl"},
         ". ",
         3,
         "",
         "File can not open.(nope.tbl)\n",
         ""},
        {"default table missing", {}, {}, ". ", 3, "", "File can not open.(tolvank.tbl)\n", ""},
        {"a long table name", {}, {long_name}, ". ", 3, "", "File can not open.(" + long_name + ")\n", ""},
        {"abnormal table",
         {{"t.tbl", "A1 Ann\nB2\n"}, {"tolvank.dat", "stale"}},
         {"t.tbl"},
         ". ",
         4,
         "",
         "Abnormal TBL file.\n",
         ""},
        {"blank line before an entry",
         {{"t.tbl", "A1 Ann\n\nB2 Bob\n"}},
         {"t.tbl"},
         ". ",
         4,
         "",
         "Abnormal TBL file.\n",
         ""},
        {"empty table", {{"t.tbl", ""}}, {"t.tbl"}, ". ", 4, "", "Abnormal TBL file.\n", ""},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(Program, RollCalls) {
    const std::string found_3 =
        "---<3>---\nMATCH(3): [3A01]-[Anna] 0\nMATCH(3): [3A02]-[Bjorn] 0\nMATCH(3): [3B01]-[Cecilia] 0\n";
    const std::string found_3a01 = "---<3a01>---\nMATCH(3a01): [3A01]-[Anna] 0\n"s + kPrompt;
    const std::string find_3a01 =
        "Input->\n" + found_3 + "Input->\n---<3a>---\nMATCH(3a): [3A01]-[Anna] 0\nMATCH(3a): [3A02]-[Bjorn] 0\n" +
        "Input->\n---<3a0>---\nMATCH(3a0): [3A01]-[Anna] 0\nMATCH(3a0): [3A02]-[Bjorn] 0\nInput->\n" + found_3a01;
    const std::string cecilia_absent = "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + kPrompt +
                                       "---- Already [Absent], really? (Y='-')\n\tABSENT: [3B01]-[Cecilia]\n";
    const std::vector<std::pair<std::string, std::string>> table{{"t.tbl", kTable}};
    const Case cases[] = {
        {"quit at once", table, {"t.tbl"}, ". ", 1, kQuit, totals(0, 3), listing("000")},
        {"the default table", {{"tolvank.tbl", kTable}}, {}, ". ", 1, kQuit, totals(0, 3), listing("000")},
        {"a whole session",
         table,
         {"t.tbl"},
         "3\r.x3a01+b--. ",
         1,
         "Input->\n" + found_3 + "Input->\n-BufferReset-\n" + kQuit + find_3a01 + "\tPRESENTt: [3A01]-[Anna]\n" +
             cecilia_absent + kQuit,
         totals(1, 2),
         listing("100")},
        {"Enter on an empty text resets too",
         table,
         {"t.tbl"},
         "\r. ",
         1,
         "Input->\n-BufferReset-\n"s + kQuit,
         totals(0, 3),
         listing("000")},
        {"a '.' inside a search is searched for; no match empties the text",
         table,
         {"t.tbl"},
         "3.3.. ",
         1,
         "Input->\n" + found_3 + "Input->\n---<3.>---\nInput->\n" + found_3 + "Input->\n---<3.>---\n" + kQuit,
         totals(0, 3),
         listing("000")},
        {"a special key's 0 searches the unchanged text",
         table,
         {"t.tbl"},
         "\0. "s,
         1,
         "Input->\n"
         "---<>---\nMATCH(): [3A01]-[Anna] 0\nMATCH(): [3A02]-[Bjorn] 0\nMATCH(): [3B01]-[Cecilia] 0\n"s +
             kQuit,
         totals(0, 3),
         listing("000")},
        {"the end of the keys ends the roll call",
         table,
         {"t.tbl"},
         "3a01+",
         1,
         find_3a01 + "\tPRESENTt: [3A01]-[Anna]\nInput->\n",
         totals(1, 2),
         listing("100")},
        {"the end of the keys in the dialogue changes no mark",
         table,
         {"t.tbl"},
         "3a01",
         1,
         find_3a01 + "--- Cancel ---\nInput->\n",
         totals(0, 3),
         listing("000")},
        {"the end of the keys at the quit question", table, {"t.tbl"}, ".", 1, kQuit, totals(0, 3), listing("000")},
        {"no keys at all", table, {"t.tbl"}, "", 1, "Input->\n", totals(0, 3), listing("000")},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(Program, DoubleByteNamesAndCrLfTablePassThroughUnchanged) {
    const std::string table = "3A01 \x93\x63\x92\x86\r\n3A02 \x8D\xB2\x93\xA1\r\n\r\n";
    check({"double-byte names",
           {{"t.tbl", table}},
           {"t.tbl"},
           "2+. ",
           1,
           "Input->\n---<2>---\nMATCH(2): [3A02]-[\x8D\xB2\x93\xA1] 0\n"s + kPrompt +
               "\tPRESENTt: [3A02]-[\x8D\xB2\x93\xA1]\n" + kQuit,
           totals(1, 1),
           kHeader + "0\t3A01\t\x93\x63\x92\x86\t0\r\n1\t3A02\t\x8D\xB2\x93\xA1\t1\r\n"s});
}

TEST(Program, ASearchTextHoldsAtMost127Keys) {
    const std::string id = repeated("A", 130);
    std::string out;
    for (std::size_t length = 1; length <= 127; ++length) {
        const std::string text = repeated("a", length);
        out += "Input->\n---<" + text + ">---\nMATCH(" + text + "): [" + id + "]-[x] 0\nMATCH(" + text + "): [" + id +
               "]-[y] 0\n";
    }
    out += "Input->\n-BufferReset-\n"s + kQuit;
    check({"full search text",
           {{"t.tbl", id + " x\n" + id + " y\n"}},
           {"t.tbl"},
           repeated("a", 127) + "b. ",
           1,
           out,
           totals(0, 2),
           std::string(kHeader) + "0\t" + id + "\tx\t0\r\n1\t" + id + "\ty\t0\r\n"});
}

TEST(Program, ReadsATableFromAPipe) {
    ScratchDir dir;
    const std::filesystem::path fifo = dir.path / "t.tbl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { dir.write("t.tbl", kTable); });
    const testing::Run run = run_program(dir, {"t.tbl"}, {". "});
    writer.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, totals(0, 3));
    EXPECT_EQ(dir.read("tolvank.dat"), listing("000"));
}

TEST(Program, LoadsAtMost32767Entries) {
    for (const std::size_t entries : {std::size_t{32767}, std::size_t{32768}}) {
        SCOPED_TRACE(entries);
        ScratchDir dir;
        std::string table;
        std::string expected = kHeader;
        for (std::size_t i = 0; i < entries; ++i) {
            table += "ID" + std::to_string(i) + "\tName" + std::to_string(i) + "\r\n";
            expected += std::to_string(i) + "\tID" + std::to_string(i) + "\tName" + std::to_string(i) + "\t0\r\n";
        }
        dir.write("t.tbl", table);
        const testing::Run run = run_program(dir, {"t.tbl"}, {". "});
        if (entries == 32767) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, totals(0, 32767));
            EXPECT_EQ(dir.read("tolvank.dat"), expected);
        } else {
            EXPECT_EQ(run.status, 4);
            EXPECT_EQ(run.err, "Abnormal TBL file.\n");
            EXPECT_EQ(dir.read("tolvank.dat"), "");
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANK_NO_ADDRESS_LIMIT 1  // the sanitizer's shadow memory does not fit an address limit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANK_NO_ADDRESS_LIMIT 1
#endif
#endif

TEST(Program, ReportsATableTooLargeForMemory) {
#ifdef TOLVANK_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "address limits do not work under AddressSanitizer";
#endif
    ScratchDir dir;
    dir.write("t.tbl", "A1 " + repeated("n", std::size_t{16} << 20) + "\n");
    const testing::Run run = run_program(dir, {"t.tbl"}, {". ", std::size_t{16} << 20});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Can not allocate memory.\nAbnormal TBL file.\n");
}

}  // namespace
}  // namespace tolvank
