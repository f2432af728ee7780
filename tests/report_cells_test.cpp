// The report of a roll call on a table of hostile IDs and names, taken at desks with
// hostile names, read back by Python's csv module as a spreadsheet would read it: every
// cell text, none a formula, the whole valid UTF-8.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;

using testing::run_program;
using testing::ScratchDir;

constexpr const char* kPython = "/usr/bin/python3";

// An entry of the table, what the report's ID and name cells must read, and the desk
// that marks it (none: never marked).
struct HostileEntry {
    const char* id;
    const char* name;
    const char* id_cell;
    const char* name_cell;
    const char* desk;
};
const HostileEntry kHostile[] = {
    {"010231", "=1+1", "010231", "'=1+1", "=cmd|'/c calc'!A1"},
    {"+46", "=HYPERLINK(\"http://x\",\"click\")", "'+46", "'=HYPERLINK(\"http://x\",\"click\")", "+desk"},
    {"-77", "@SUM(A1:A9)", "'-77", "'@SUM(A1:A9)", "+desk"},
    {"@88", "-2+3", "'@88", "'-2+3", "-desk"},
    {"99x", "\x9Bname", "99x", "\\x9Bname", "-desk"},  // a raw C1 byte
    {"C:\\x41", "\xC3\x89mile", "C:\\x5Cx41", "\xC3\x89mile",
     "@\x9B"
     "desk"},
    {"0042", "\xC3\x85sa", "0042", "\xC3\x85sa", nullptr},
    {"=HYPERLINK(\"http://y\",\"y\")", "\xE9t\xE9", "'=HYPERLINK(\"http://y\",\"y\")", "\\xE9t\\xE9",
     "@\x9B"
     "desk"},
};
// The desks' names as the report's cells must read them.
const std::map<std::string, std::string> kDeskCells = {
    {"=cmd|'/c calc'!A1", "'=cmd|'/c calc'!A1"},
    {"+desk", "'+desk"},
    {"-desk", "'-desk"},
    {"@\x9B"
     "desk",
     "'@\\x9Bdesk"},
};
// What each desk types, in turn: a roll call started by the first, resumed by the others.
const std::pair<const char*, const char*> kDeskKeys[] = {{"=cmd|'/c calc'!A1", "0102+. "},
                                                         {"+desk", "46+77+. "},
                                                         {"-desk", "88+99+. "},
                                                         {"@\x9B"
                                                          "desk",
                                                          "C:+hyp+. "}};

// The table of kHostile, and a roll call taken on it by every desk of kDeskKeys in `dir`.
void take_hostile_roll_call(const ScratchDir& dir) {
    std::string table;
    for (const HostileEntry& entry : kHostile) {
        table += std::string(entry.id) + " " + entry.name + "\n";
    }
    dir.write("t.tbl", table);
    bool first = true;
    for (const auto& [desk, keys] : kDeskKeys) {
        const std::vector<std::string> args =
            first ? std::vector<std::string>{"t.tbl"} : std::vector<std::string>{"--resume", "t.tbl"};
        ASSERT_EQ(run_program(dir, args, {.keys = keys, .env = {"TOLVANK_DESK="s + desk}}).status, 1) << desk;
        first = false;
    }
}

// The time of each entry's latest mark in the journal, by its number.
std::map<std::string, std::string> mark_times(const std::string& journal) {
    std::map<std::string, std::string> times;
    std::size_t at = 0;
    for (std::size_t end; (end = journal.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = journal.substr(at, end - at);
        std::vector<std::string> fields{""};
        for (const char c : line) {
            if (c == '\t') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        if (fields.size() > 4 && fields[3] == "mark") {
            times[fields[4]] = fields[0];
        }
    }
    return times;
}

// Reads `file` as a spreadsheet program would: the bytes strictly as UTF-8 after its byte
// order mark, then as CSV; fails on a cell that starts as a formula or command would. Prints
// each row, its cells' UTF-8 in hexadecimal, comma-separated.
constexpr const char* kReadReport = R"(
import csv, io, sys
data = open(sys.argv[1], 'rb').read()
if not data.startswith(b'\xef\xbb\xbf'):
    sys.exit('no byte order mark')
rows = list(csv.reader(io.StringIO(data[3:].decode('utf-8', 'strict'), newline='')))
for row in rows:
    for cell in row:
        if cell[:1] in ('=', '+', '-', '@', '\t', '\r'):
            sys.exit('a formula: ' + repr(cell))
    print(','.join(cell.encode('utf-8').hex() for cell in row))
)";

std::vector<std::vector<std::string>> rows_of_hex(const std::string& printed) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    for (std::size_t end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> row{""};
        for (std::size_t i = at; i < end; i += 2) {
            if (printed[i] == ',') {
                row.emplace_back();
                --i;
                continue;
            }
            row.back() += static_cast<char>(std::stoi(printed.substr(i, 2), nullptr, 16));
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Report, ReadByACsvReaderHoldsNoFormulaAndIsUtf8WhateverTheTableAndDesksHold) {
    ScratchDir dir;
    take_hostile_roll_call(dir);
    const testing::Run report = run_program(dir, {"--report", "t.tbl"}, {});
    ASSERT_EQ(report.status, 0);
    EXPECT_EQ(report.err, "");
    dir.write("report.csv", report.out);
    const testing::Run read = run_program(dir, {"-c", kReadReport, "report.csv"}, {.keys = "", .program = kPython});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::vector<std::vector<std::string>> rows = rows_of_hex(read.out);
    ASSERT_EQ(rows.size(), std::size(kHostile) + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"No.", "ID", "Name", "Present", "Marked at", "Desk"}));
    const std::map<std::string, std::string> times = mark_times(dir.read("tolvank.log"));
    for (std::size_t entry = 0; entry < std::size(kHostile); ++entry) {
        const HostileEntry& e = kHostile[entry];
        SCOPED_TRACE(e.id);
        const std::string number = std::to_string(entry);
        const bool marked = e.desk != nullptr;
        ASSERT_EQ(times.count(number), marked ? 1U : 0U);
        const std::vector<std::string> expected = {number,
                                                   e.id_cell,
                                                   e.name_cell,
                                                   marked ? "1" : "0",
                                                   marked ? times.at(number) : "",
                                                   marked ? kDeskCells.at(e.desk) : ""};
        EXPECT_EQ(rows[entry + 1], expected);
    }
}

}  // namespace
}  // namespace tolvank
