// The report and the workbook of a roll call on a table of hostile IDs and names, taken at
// desks with hostile names, read back as a spreadsheet would read them: the CSV by
// Python's csv module (every cell text, none a formula, the whole valid UTF-8), the
// workbook by openpyxl (every cell of its kind and value). And a workbook that cannot be
// written, and the finding of its writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using testing::run_program;
using testing::ScratchDir;

constexpr const char* kPython = "/usr/bin/python3";

// An entry of the table, what the report's ID and name cells must read, and the desk
// that marks it (none: never marked).
struct HostileEntry {
    const char* id;
    const char* name;
    const char* id_cell;  // in the CSV report
    const char* name_cell;
    const char* desk;
    const char* id_text;  // in the workbook, a text cell that needs no '
    const char* name_text;
};
const HostileEntry kHostile[] = {
    {"010231", "=1+1", "010231", "'=1+1", "=cmd|'/c calc'!A1", "010231", "=1+1"},
    {"+46", "=HYPERLINK(\"http://x\",\"click\")", "'+46", "'=HYPERLINK(\"http://x\",\"click\")", "+desk", "+46",
     "=HYPERLINK(\"http://x\",\"click\")"},
    {"-77", "@SUM(A1:A9)", "'-77", "'@SUM(A1:A9)", "+desk", "-77", "@SUM(A1:A9)"},
    {"@88", "-2+3", "'@88", "'-2+3", "-desk", "@88", "-2+3"},
    {"99x", "\x9Bname", "99x", "\\x9Bname", "-desk", "99x", "\\x9Bname"},  // a raw C1 byte
    {"C:\\x41", "\xC3\x89mile", "C:\\x5Cx41", "\xC3\x89mile",
     "@\x9B"
     "desk",
     "C:\\x5Cx41", "\xC3\x89mile"},
    {"0042", "\xC3\x85sa", "0042", "\xC3\x85sa", nullptr, "0042", "\xC3\x85sa"},
    {"=HYPERLINK(\"http://y\",\"y\")", "\xE9t\xE9", "'=HYPERLINK(\"http://y\",\"y\")", "\\xE9t\\xE9",
     "@\x9B"
     "desk",
     "=HYPERLINK(\"http://y\",\"y\")", "\\xE9t\\xE9"},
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
// And as the workbook's text cells, which need no '.
const std::map<std::string, std::string> kDeskTexts = {
    {"=cmd|'/c calc'!A1", "=cmd|'/c calc'!A1"},
    {"+desk", "+desk"},
    {"-desk", "-desk"},
    {"@\x9B"
     "desk",
     "@\\x9Bdesk"},
};
// What each desk types, in turn: a roll call started by the first, resumed by the others.
const std::pair<const char*, const char*> kDeskKeys[] = {{"=cmd|'/c calc'!A1", "0102+. "},
                                                         {"+desk", "46+77+. "},
                                                         {"-desk", "88+99+. "},
                                                         {"@\x9B"
                                                          "desk",
                                                          "C:+hyp+. "}};

// The desks' time zone, an hour east of UTC, and the workbook's, five hours west.
constexpr const char* kDesksZone = "TZ=XYZ-1";
constexpr const char* kWorkbookZone = "TZ=ABC+5";
constexpr long kHoursApart = 6;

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
        const testing::RunOptions options{.keys = keys, .env = {"TOLVANK_DESK="s + desk, kDesksZone}};
        ASSERT_EQ(run_program(dir, args, options).status, 1) << desk;
        first = false;
    }
}

// The lines of `text`, each split at `separator`, without a CR before the line feed.
std::vector<std::vector<std::string>> rows_of(const std::string& text, char separator) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> fields{""};
        for (const char c : text.substr(at, end > at && text[end - 1] == '\r' ? end - 1 - at : end - at)) {
            if (c == separator) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(fields);
    }
    return rows;
}

// The time of each entry's latest mark in the journal, by its number.
std::map<std::string, std::string> mark_times(const std::string& journal) {
    std::map<std::string, std::string> times;
    for (const std::vector<std::string>& fields : rows_of(journal, '\t')) {
        if (fields.size() > 4 && fields[3] == "mark") {
            times[fields[4]] = fields[0];
        }
    }
    return times;
}

// Checks that the listing the report is of holds the fixture's entries, each marked
// present exactly when a desk marked it.
void expect_listing_of_the_fixture(const ScratchDir& dir) {
    const std::vector<std::vector<std::string>> listing = rows_of(dir.read("tolvank.dat"), '\t');
    ASSERT_EQ(listing.size(), std::size(kHostile) + 1);
    for (std::size_t entry = 0; entry < std::size(kHostile); ++entry) {
        const HostileEntry& e = kHostile[entry];
        EXPECT_EQ(listing[entry + 1],
                  (std::vector<std::string>{std::to_string(entry), e.id, e.name, e.desk != nullptr ? "1" : "0"}));
    }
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

// Hexadecimal digits in pairs, and the bytes they write.
std::string hex_of(const std::string& bytes) {
    std::string hex;
    for (const char c : bytes) {
        constexpr std::string_view kDigits = "0123456789abcdef";
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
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
    const std::vector<std::vector<std::string>> rows = rows_of(read.out, ',');
    ASSERT_EQ(rows.size(), std::size(kHostile) + 1);
    const auto hex_row = [](const std::vector<std::string>& cells) {
        std::vector<std::string> hex;
        for (const std::string& c : cells) {
            hex.push_back(hex_of(c));
        }
        return hex;
    };
    EXPECT_EQ(rows[0], hex_row({"No.", "ID", "Name", "Present", "Marked at", "Desk"}));
    expect_listing_of_the_fixture(dir);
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
        EXPECT_EQ(rows[entry + 1], hex_row(expected));
    }
}

// The kind of an openpyxl cell (text, number, date, empty) and its value, a date as ISO
// 8601 to the second; fails on a formula, a link and a date cell without a date's format.
// The readers below run after it.
constexpr const char* kShownCell = R"(
import datetime, sys, openpyxl
def shown(cell):
    if cell.data_type == 'f':
        sys.exit('a formula at ' + cell.coordinate)
    if cell.hyperlink is not None:
        sys.exit('a link at ' + cell.coordinate)
    value = cell.value
    if value is None:
        return 'empty', ''
    if cell.is_date:
        if 'yyyy' not in cell.number_format or 'hh:mm:ss' not in cell.number_format:
            sys.exit('a date shown as %r' % cell.number_format)
        value = (value + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
        return 'date', value.isoformat()
    if isinstance(value, str):
        return 'text', value
    return 'number', repr(value)
def printed(kind, text):
    return kind + ':' + text.encode('utf-8').hex()
)";

// Reads the workbook `argv[1]` with openpyxl and fails on anything a spreadsheet program
// would take otherwise than as the report means it: another sheet, a formula, a link, a
// header row not bold, frozen and filtered, a date cell without a date's format, a column
// narrower than its widest cell. Prints each row, each cell as its kind (text, number,
// date, empty) and its value's UTF-8 in hexadecimal.
constexpr const char* kReadWorkbook = R"(
book = openpyxl.load_workbook(sys.argv[1])
if book.sheetnames != ['Roll call']:
    sys.exit('sheets: %r' % book.sheetnames)
sheet = book['Roll call']
if sheet.freeze_panes != 'A2':
    sys.exit('frozen at %r' % sheet.freeze_panes)
if sheet.auto_filter.ref != 'A1:F%d' % sheet.max_row:
    sys.exit('filtered %r' % sheet.auto_filter.ref)
widest = {}
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        if cell.row == 1 and not cell.font.b:
            sys.exit('a heading not bold at ' + cell.coordinate)
        kind, text = shown(cell)
        widest[cell.column_letter] = max(widest.get(cell.column_letter, 0), len(text))
        cells.append(printed(kind, text))
    print(','.join(cells))
for letter, width in widest.items():
    if sheet.column_dimensions[letter].width < width:
        sys.exit('column %s is %s wide for %d characters' % (letter, sheet.column_dimensions[letter].width, width))
)";

// Reads the one sheet of a workbook that LibreOffice wrote, `argv[1]`, with openpyxl: each
// cell as kReadWorkbook prints it, failing as it fails on a formula, a link or a date
// without a date's format (LibreOffice headless keeps no frozen row or filter to check).
constexpr const char* kReadConverted = R"(
book = openpyxl.load_workbook(sys.argv[1])
if len(book.worksheets) != 1:
    sys.exit('sheets: %r' % book.sheetnames)
for row in book.worksheets[0].iter_rows():
    print(','.join(printed(*shown(cell)) for cell in row))
)";

// A cell as kReadWorkbook prints it.
std::string cell(const std::string& kind, const std::string& value = "") {
    return kind + ":" + hex_of(value);
}

// A journal's time at the desks (kDesksZone) as the workbook's zone (kWorkbookZone) shows it.
std::string in_workbook_zone(const std::string& journal_time) {
    EXPECT_TRUE(journal_time.ends_with("+0100")) << journal_time;
    std::tm fields{};
    EXPECT_NE(strptime(journal_time.c_str(), "%Y-%m-%dT%H:%M:%S", &fields), nullptr) << journal_time;
    const std::time_t shown = timegm(&fields) - kHoursApart * 3600;
    std::tm there{};
    gmtime_r(&shown, &there);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &there);
    return text;
}

// The header row as a reader of a workbook prints it.
std::vector<std::string> workbook_headings() {
    std::vector<std::string> headings;
    for (const std::string_view heading : {"No.", "ID", "Name", "Present", "Marked at", "Desk"}) {
        headings.push_back(cell("text", std::string(heading)));
    }
    return headings;
}

// The row of entry `entry` of kHostile as a reader prints the workbook's, `times` the
// journal's times of the marks by entry.
std::vector<std::string> workbook_row(std::size_t entry, const std::map<std::string, std::string>& times) {
    const HostileEntry& e = kHostile[entry];
    const std::string number = std::to_string(entry);
    const bool marked = e.desk != nullptr;
    EXPECT_EQ(times.count(number), marked ? 1U : 0U) << e.id;
    if (!marked || times.count(number) == 0) {
        return {cell("number", number), cell("text", e.id_text), cell("text", e.name_text),
                cell("number", "0"),    cell("empty"),           cell("empty")};
    }
    return {cell("number", number),
            cell("text", e.id_text),
            cell("text", e.name_text),
            cell("number", "1"),
            cell("date", in_workbook_zone(times.at(number))),
            cell("text", kDeskTexts.at(e.desk))};
}

TEST(Workbook, ReadByOpenpyxlHoldsEveryCellOfTheReportAsItsKind) {
    ScratchDir dir;
    take_hostile_roll_call(dir);
    const auto files_before = testing::files_in(dir);
    const testing::Run run =
        run_program(dir, {"--workbook", "roll call.xlsx", "t.tbl"}, {.keys = "", .env = {kWorkbookZone}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    auto files_after = testing::files_in(dir);
    ASSERT_EQ(files_after.count("roll call.xlsx"), 1U);
    files_after.erase("roll call.xlsx");
    EXPECT_EQ(files_after, files_before) << "the workbook alone added, nothing left beside it";

    const testing::Run read = run_program(dir, {"-c", kShownCell + std::string(kReadWorkbook), "roll call.xlsx"},
                                          {.keys = "", .program = kPython});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::vector<std::vector<std::string>> rows = rows_of(read.out, ',');
    ASSERT_EQ(rows.size(), std::size(kHostile) + 1);
    EXPECT_EQ(rows[0], workbook_headings());
    expect_listing_of_the_fixture(dir);
    const std::map<std::string, std::string> times = mark_times(dir.read("tolvank.log"));
    for (std::size_t entry = 0; entry < std::size(kHostile); ++entry) {
        EXPECT_EQ(rows[entry + 1], workbook_row(entry, times)) << kHostile[entry].id;
    }
}

constexpr const char* kSoffice = "/usr/bin/soffice";

// Converts `file` in `dir` with LibreOffice headless to a workbook in the directory `into`
// there, reading it with the options `filter` ("": those LibreOffice picks), and gives what
// kReadConverted prints of that workbook. Each run has a profile of its own, so that no
// other LibreOffice and no earlier run changes how it reads, and all of it is killed after
// half a minute.
std::vector<std::vector<std::string>> converted_rows(const ScratchDir& dir, const std::string& file,
                                                     const std::string& into, const std::string& filter) {
    const ScratchDir profile;
    std::vector<std::string> args = {
        "-k", "5", "30", kSoffice, "-env:UserInstallation=file://" + profile.path.string(), "--headless"};
    if (!filter.empty()) {
        args.push_back("--infilter=" + filter);
    }
    args.insert(args.end(), {"--convert-to", "xlsx", "--outdir", into, file});
    const testing::Run conversion = run_program(dir, args, {.keys = "", .program = "/usr/bin/timeout"});
    EXPECT_EQ(conversion.status, 0) << conversion.err;
    const std::string workbook = (fs::path(into) / fs::path(file).stem()).string() + ".xlsx";
    const testing::Run read =
        run_program(dir, {"-c", kShownCell + std::string(kReadConverted), workbook}, {.keys = "", .program = kPython});
    EXPECT_EQ(read.status, 0) << file << " as " << workbook << ": " << read.err;
    return rows_of(read.out, ',');
}

// True when `text` is made of digits alone.
bool only_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

TEST(LibreOffice, OpensTheReportAndTheWorkbookWithNoFormulaRunAndEveryCellAsWritten) {
    if (!fs::exists(kSoffice)) {
        GTEST_SKIP() << "LibreOffice is not installed (on Debian: apt install libreoffice-calc-nogui), so no "
                        "spreadsheet program opens the report and the workbook here";
    }
    ScratchDir dir;
    take_hostile_roll_call(dir);
    const testing::Run report = run_program(dir, {"--report", "t.tbl"}, {});
    ASSERT_EQ(report.status, 0);
    dir.write("report.csv", report.out);
    ASSERT_EQ(run_program(dir, {"--workbook", "roll call.xlsx", "t.tbl"}, {.keys = "", .env = {kWorkbookZone}}).status,
              0);
    expect_listing_of_the_fixture(dir);
    const std::map<std::string, std::string> times = mark_times(dir.read("tolvank.log"));

    // The report opened as UTF-8 with commas, each column of the standard kind, where a
    // cell that starts as a formula becomes one; and once more with its ID column as text.
    const auto standard = converted_rows(dir, "report.csv", "standard", "CSV:44,34,76");
    const auto ids_as_text = converted_rows(dir, "report.csv", "ids as text", "CSV:44,34,76,1,2/2");
    // The workbook opened and saved again.
    const auto saved_again = converted_rows(dir, "roll call.xlsx", "saved again", "");
    for (const auto* rows : {&standard, &ids_as_text, &saved_again}) {
        ASSERT_EQ(rows->size(), std::size(kHostile) + 1);
        EXPECT_EQ(rows->front(), workbook_headings());
    }
    for (std::size_t entry = 0; entry < std::size(kHostile); ++entry) {
        const HostileEntry& e = kHostile[entry];
        SCOPED_TRACE(e.id);
        const std::string number = std::to_string(entry);
        const bool marked = e.desk != nullptr && times.count(number) == 1;
        const std::vector<std::string> as_written = {cell("number", number),
                                                     cell("text", e.id_cell),
                                                     cell("text", e.name_cell),
                                                     cell("number", marked ? "1" : "0"),
                                                     marked ? cell("text", times.at(number)) : cell("empty"),
                                                     marked ? cell("text", kDeskCells.at(e.desk)) : cell("empty")};
        EXPECT_EQ(ids_as_text[entry + 1], as_written);
        // A CSV cannot tell a spreadsheet that an ID of digits is text: opened as it comes,
        // 010231 is the number 10231. The workbook keeps it.
        std::vector<std::string> as_opened = as_written;
        if (only_digits(e.id_cell)) {
            as_opened[1] = cell("number", std::to_string(std::stol(e.id_cell)));
        }
        EXPECT_EQ(standard[entry + 1], as_opened);
        EXPECT_EQ(saved_again[entry + 1], workbook_row(entry, times));
    }
}

// Runs `program` (the copy in `dir`) there as a user who is not root, and waits for it.
testing::Run run_as_nobody(const ScratchDir& dir, const std::vector<std::string>& args) {
    const testing::Pipe out = testing::open_pipe();
    const testing::Pipe err = testing::open_pipe();
    testing::Program program({.dir = dir.path,
                              .args = args,
                              .out = out.write,
                              .err = err.write,
                              .as_nobody = true,
                              .program = dir.path / "tolvank"});
    close(out.write);
    close(err.write);
    testing::Run run;
    run.out = testing::read_to_end(out.read);
    run.err = testing::read_to_end(err.read);
    close(out.read);
    close(err.read);
    run.status = testing::exit_code(program.wait());
    return run;
}

TEST(Workbook, OneThatCannotBeWrittenLeavesNothingOfItAndSaysSo) {
    struct Case {
        const char* what;
        const char* workbook;
        std::function<void(const ScratchDir&)> make;
        bool as_nobody = false;  // else as whoever runs the tests, root too
    };
    const Case cases[] = {
        {"in a directory that does not exist", "missing/r.xlsx", [](const ScratchDir&) {}},
        {"a directory in its place", "r.xlsx", [](const ScratchDir& d) { fs::create_directory(d.path / "r.xlsx"); }},
        // Never in the place of the table or of a file of the roll call.
        {"the listing", "tolvank.dat", [](const ScratchDir&) {}},
        {"the journal", "./tolvank.log", [](const ScratchDir&) {}},
        {"the backup", "tolvank.bak", [](const ScratchDir&) {}},
        {"the table", "./t.tbl", [](const ScratchDir&) {}},
        {"in a directory that cannot be written", "closed/r.xlsx",
         [](const ScratchDir& d) {
             fs::create_directory(d.path / "closed");
             fs::permissions(d.path / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        take_hostile_roll_call(dir);
        // The program and its writer where a user who is not root can run them.
        fs::copy_file(testing::program_path(), dir.path / "tolvank");
        fs::copy_file(testing::workbook_writer_path(), dir.path / "tolvank-workbook");
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        c.make(dir);
        const auto files_before = testing::files_in(dir);
        const std::vector<std::string> args = {"--workbook", c.workbook, "t.tbl"};
        const testing::Run run = c.as_nobody ? run_as_nobody(dir, args)
                                             : run_program(dir, args, {.keys = "", .program = dir.path / "tolvank"});
        fs::permissions(dir.path, fs::perms::owner_all);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "File can not write.("s + c.workbook + ")\n");
        EXPECT_EQ(testing::files_in(dir), files_before) << "no workbook and nothing beside it";
    }
}

TEST(Workbook, RefusesAsTheReportDoesAndWritesNothing) {
    struct Case {
        const char* what;
        const char* table;
        bool roll_call;  // one taken on t.tbl first
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"no listing", "t.tbl", false, 3, "File can not open.(tolvank.dat)\n"},
        {"the listing of another table", "other.tbl", true, 4, "Listing does not match the table.(tolvank.dat)\n"},
        {"no table", "missing.tbl", true, 3, "File can not open.(missing.tbl)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("t.tbl", testing::kThreeEntries);
        dir.write("other.tbl", "Z9 Zed\n");
        if (c.roll_call) {
            ASSERT_EQ(run_program(dir, {"t.tbl"}, {.keys = "a01+. "}).status, 1);
        }
        const auto files_before = testing::files_in(dir);
        const testing::Run run = run_program(dir, {"--workbook", "r.xlsx", c.table}, {});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(testing::files_in(dir), files_before);
    }
}

TEST(Workbook, OnAFullDiskLeavesNothingOfItAndSaysSoInItsOwnWords) {
    ScratchDir dir;
    take_hostile_roll_call(dir);
    const testing::SmallDisk disk(dir.path / "disk", "64k");
    if (!disk.mounted) {
        GTEST_SKIP() << "no tmpfs could be mounted here (" << disk.why << ")";
    }
    testing::fill_disk(disk.path / "filler");
    const auto files_before = testing::files_in(dir);
    const testing::Run run = run_program(dir, {"--workbook", "disk/r.xlsx", "t.tbl"}, {});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "File can not write.(disk/r.xlsx)\n") << "libxlsxwriter's own messages kept quiet";
    EXPECT_EQ(testing::files_in(dir), files_before);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.path), fs::directory_iterator()), 1) << "the filler alone";
}

TEST(Workbook, ANameLongerThanACellHoldsIsNoWorkbookRatherThanOneWithoutIt) {
    ScratchDir dir;
    dir.write("t.tbl", "3A01 " + std::string(32768, 'a') + "\n3A02 Bo\n");
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {.keys = ". "}).status, 1);
    const auto files_before = testing::files_in(dir);
    const testing::Run run = run_program(dir, {"--workbook", "r.xlsx", "t.tbl"}, {});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "File can not write.(r.xlsx)\n");
    EXPECT_EQ(testing::files_in(dir), files_before);
    dir.write("t.tbl", "3A01 " + std::string(32767, 'a') + "\n3A02 Bo\n");  // as long as a cell holds
    ASSERT_EQ(run_program(dir, {"t.tbl"}, {.keys = ". "}).status, 1);
    EXPECT_EQ(run_program(dir, {"--workbook", "r.xlsx", "t.tbl"}, {}).status, 0);
}

TEST(Workbook, ItsWriterIsFoundFromTheProgramsOwnPlaceAlone) {
    struct Case {
        const char* what;
        const char* program;  // under the scratch directory
        const char* writer;   // the same; none: nowhere
    };
    const Case cases[] = {
        {"beside it, as built", "tolvank", "tolvank-workbook"},
        {"in ../lib/tolvank/, as installed", "bin/tolvank", "lib/tolvank/tolvank-workbook"},
        {"nowhere but on PATH", "bin/tolvank", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        take_hostile_roll_call(dir);
        fs::create_directories(dir.path / "bin");
        fs::create_directories(dir.path / "lib/tolvank");
        fs::create_directories(dir.path / "path");
        fs::copy_file(testing::program_path(), dir.path / c.program);
        if (c.writer != nullptr) {
            fs::copy_file(testing::workbook_writer_path(), dir.path / c.writer);
        }
        // A writer on PATH that would leave a mark: never to be run.
        dir.write("path/tolvank-workbook", "#!/bin/sh\ntouch ran-from-path\n");
        fs::permissions(dir.path / "path/tolvank-workbook", fs::perms::owner_all);
        const testing::Run run =
            run_program(dir, {"--workbook", "r.xlsx", "t.tbl"},
                        {.keys = "", .env = {"PATH=" + (dir.path / "path").string()}, .program = dir.path / c.program});
        EXPECT_FALSE(fs::exists(dir.path / "ran-from-path"));
        if (c.writer != nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(dir.read("r.xlsx").substr(0, 2), "PK");
        } else {
            EXPECT_EQ(run.status, 4);
            EXPECT_EQ(run.err, "Workbook writer can not run.(" + fs::canonical(dir.path).string() +
                                   "/bin/../lib/tolvank/tolvank-workbook)\n");
            EXPECT_FALSE(fs::exists(dir.path / "r.xlsx"));
            EXPECT_FALSE(fs::exists(dir.path / "r.xlsx.new"));
        }
    }
}

// True when `name` in `dir` is a whole zip file, every member's check right, as Python's
// zipfile finds it.
bool is_whole_zip(const ScratchDir& dir, const std::string& name) {
    constexpr const char* kTest = "import sys, zipfile\nsys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\n";
    return run_program(dir, {"-c", kTest, name}, {.keys = "", .program = kPython}).status == 0;
}

TEST(Workbook, CutAtAnyStepItIsWholeOrNotThere) {
    ScratchDir dir;
    take_hostile_roll_call(dir);
    const fs::path tally = dir.path / "tally";
    const std::vector<std::string> args = {"--workbook", "r.xlsx", "t.tbl"};
    // libxlsxwriter's temporary files, whose removal counts among the calls too, are kept
    // out of the directory and of /tmp.
    const ScratchDir temporary;
    long calls = 0;  // those the last run counted
    const auto writer_run = [&](const std::string& kind, long at) {
        std::vector<std::string> env = testing::fault_environment(kind, at, tally);
        env.push_back("TMPDIR=" + temporary.path.string());
        const testing::Run run =
            run_program(dir, args, {.keys = "", .env = env, .program = testing::workbook_writer_path()});
        calls = std::stol(dir.read("tally"));
        fs::remove(tally);
        return run;
    };
    ASSERT_EQ(writer_run("ENOSPC", 0).status, 0);
    ASSERT_TRUE(is_whole_zip(dir, "r.xlsx"));
    fs::remove(dir.path / "r.xlsx");
    const auto files_before = testing::files_in(dir);
    ASSERT_EQ(writer_run("ENOSPC", 0).status, 0);
    const long steps = calls;
    ASSERT_GE(steps, 2) << "at least its flush and its rename";
    fs::remove(dir.path / "r.xlsx");
    long failed = 0;
    for (long at = 1; at <= steps; ++at) {
        SCOPED_TRACE(at);
        // A failed call: a whole workbook, or nothing of it and the message.
        const testing::Run refused = writer_run("ENOSPC", at);
        auto files_after = testing::files_in(dir);
        if (refused.status == 0) {
            EXPECT_EQ(refused.err, "");
            EXPECT_TRUE(is_whole_zip(dir, "r.xlsx"));
            files_after.erase("r.xlsx");
        } else {
            ++failed;
            EXPECT_EQ(refused.status, 4);
            EXPECT_EQ(refused.err, "File can not write.(r.xlsx)\n");
        }
        EXPECT_EQ(files_after, files_before) << "nothing left beside it";
        fs::remove(dir.path / "r.xlsx");
        // A kill before the call: no workbook or a whole one; what it left beside, the next
        // run removes as it writes the workbook.
        EXPECT_EQ(writer_run("kill", at).status, -1);
        EXPECT_TRUE(!fs::exists(dir.path / "r.xlsx") || is_whole_zip(dir, "r.xlsx"));
        ASSERT_EQ(run_program(dir, args, {.keys = "", .program = testing::workbook_writer_path()}).status, 0);
        EXPECT_TRUE(is_whole_zip(dir, "r.xlsx"));
        files_after = testing::files_in(dir);
        files_after.erase("r.xlsx");
        EXPECT_EQ(files_after, files_before) << "nothing left beside it after the next run";
        fs::remove(dir.path / "r.xlsx");
    }
    EXPECT_GE(failed, 2) << "a failed flush and a failed rename are failures";
}

}  // namespace
}  // namespace tolvank
