// tolvank --import: exports as spreadsheets save them, each made into the exact table, or
// refused with the exact findings; the built program in a scratch directory, its outputs,
// its status and every file of the directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::check_run;
using testing::ProgramCase;

// `text` in UTF-16 after its byte order mark, as Excel's "Unicode Text" and LibreOffice's
// "Unicode" save it.
std::string utf16(std::u16string_view text, bool big_endian) {
    // The mark is U+FEFF in the chosen byte order: FE FF for big-endian, FF FE for little-endian.
    // It takes exactly two bytes, and callers that need text without a mark rely on that when they
    // cut it off with substr(2).
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Shift and mask split the unit by its value, so the bytes do not depend on the machine
        // that runs the test. The letter ö, 0x00F6, has high 0x00 and low 0xF6, written as 00 F6
        // big-endian and F6 00 little-endian. Surrogates pass through unchecked, which lets a test
        // build broken UTF-16 on purpose.
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

// A run of `tolvank --import e.csv` on `bytes`, which touches no file of the directory.
ProgramCase import_of(const char* what, const std::string& bytes, int status, std::string out, std::string err,
                      std::vector<std::string> columns = {}) {
    // The columns follow the file name on the command line, the ID's first and then those that
    // make up the name. With the empty default the program is left to take the first two columns
    // of the export.
    std::vector<std::string> args{"--import", "e.csv"};
    args.insert(args.end(), columns.begin(), columns.end());
    // The table is expected on standard output and the findings on standard error, so the two are
    // compared apart. In the cases built here status 0 goes with a table, even when there are
    // warnings, and status 1 goes with an empty output: one error withholds the whole table.
    return {.what = what,
            .files = {{"e.csv", bytes}},
            .args = args,
            .status = status,
            .out = std::move(out),
            .err = std::move(err)};
}

// The form of a table line: the ID, a tab, the words of the name joined by underscores, and LF
// alone whatever line ends the export had. Exports that differ in encoding, separator and spacing
// are compared with this one text.
constexpr const char* kTwo = "01\tAnna_Berg\n02\tBjörn_Ek\n";
// The headings quoted are those of the columns taken, the ID's first. An export with a third
// column "Class" therefore expects this same line.
constexpr const char* kWrittenWithHeader =
    "e.csv: 2 entries written, after the header row \"Student no.\", \"Name\", comma-separated\n";

TEST(Import, ReadsTheCharacterSetsAndSeparatorsSpreadsheetsSave) {
    // Spacing is evened out: "Anna  Berg" with two spaces and " Björn Ek " with outer ones give
    // the same names as the plain export. In Windows-1252 the bytes F6, EB and 80 become ö, ë and
    // €, and the note names row 3, where the first of them stands. In "01;Berg, Anna" comma and
    // semicolon occur equally often; the semicolon must win, or the ID would become "01;Berg".
    const ProgramCase cases[] = {
        import_of("Excel's CSV UTF-8: a byte order mark, CR LF",
                  "\xEF\xBB\xBFStudent no.,Name\r\n01,Anna Berg\r\n02,Björn Ek\r\n", 0, kTwo, kWrittenWithHeader),
        import_of("LibreOffice's Text CSV: UTF-8 without a mark, LF, no line end at the end",
                  "Student no.,Name,Class\n01,Anna  Berg,3A\n02, Björn Ek ,3A", 0, kTwo, kWrittenWithHeader),
        import_of("UTF-16 little-endian, tab-separated, as Excel's Unicode Text",
                  utf16(u"Student no.\tName\r\n01\tAnna Berg\r\n02\tBjörn Ek\r\n", false), 0, kTwo,
                  "e.csv: 2 entries written, after the header row \"Student no.\", \"Name\", tab-separated\n"),
        import_of("UTF-16 big-endian", utf16(u"Student no.,Name\r\n01,Anna Berg\r\n02,Björn Ek\r\n", true), 0, kTwo,
                  kWrittenWithHeader),
        import_of("Windows-1252 with semicolons, as Excel's CSV in a Swedish locale",
                  "Nr;Namn\r\n01;Anna Berg\r\n02;Bj\xF6rn Ek\r\n03;Zo\xEB \x80\r\n", 0,
                  "01\tAnna_Berg\n02\tBjörn_Ek\n03\tZoë_€\n",
                  "e.csv:3: note: not UTF-8 (the byte 0xF6 first, here): read as Windows-1252; if the names look "
                  "wrong, save the export as UTF-8\n"
                  "e.csv: 3 entries written, after the header row \"Nr\", \"Namn\", semicolon-separated\n"),
        import_of("a semicolon export whose names hold commas", "01;Berg, Anna\r\n02;Ek, Björn\r\n", 0,
                  "01\tBerg,_Anna\n02\tEk,_Björn\n", "e.csv: 2 entries written, no header row, semicolon-separated\n"),
        import_of("CR alone ends the lines, as an old Macintosh saves them",
                  "Student no.,Name\r01,Anna Berg\r02,Björn Ek\r", 0, kTwo, kWrittenWithHeader),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, UnquotesCellsAndJoinsTheirWords) {
    const ProgramCase cases[] = {
        import_of("a quoted comma, doubled quotes and a line break inside a quoted name",
                  "ID,Name\r\n01,\"Berg, Anna\"\r\n02,\"Anna \"\"Ann\"\" Ek\"\r\n03,\"Cecilia\nHolm\"\r\n04,\r\n", 1,
                  "",
                  "e.csv:5: no name for \"04\": give the row a name, or delete the row\n"
                  "e.csv: 1 error, no table written\n"),
        import_of("the same without the empty name: the table",
                  "ID,Name\r\n01,\"Berg, Anna\"\r\n02,\"Anna \"\"Ann\"\" Ek\"\r\n03,\"Cecilia\nHolm\"\r\n", 0,
                  "01\tBerg,_Anna\n02\tAnna_\"Ann\"_Ek\n03\tCecilia_Holm\n",
                  "e.csv: 3 entries written, after the header row \"ID\", \"Name\", comma-separated\n"),
        import_of("an ID of several words", "Code,Name\r\n3A 01,Anna\r\n3A 02,Björn\r\n", 0,
                  "3A_01\tAnna\n3A_02\tBjörn\n",
                  "e.csv: 2 entries written, after the header row \"Code\", \"Name\", comma-separated\n"),
        import_of("zero-width U+FEFF, as files joined with their byte order marks leave it",
                  "\xEF\xBB\xBF"
                  "01,Anna \xEF\xBB\xBF Berg\r\n\xEF\xBB\xBF"
                  "02,Bj\xEF\xBB\xBFörn Ek\r\n",
                  0, kTwo, "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("a header row known by its words where no ID holds a digit",
                  "E-mail;Full name\r\nanna@example.org;Anna Berg\r\nbjorn@example.org;Björn Ek\r\n", 0,
                  "anna@example.org\tAnna_Berg\nbjorn@example.org\tBjörn_Ek\n",
                  "e.csv: 2 entries written, after the header row \"E-mail\", \"Full name\", semicolon-separated\n"),
        import_of("a header row known by a word of many words, without digits in the IDs",
                  "StudentID,FirstName\r\nab,Anna Berg\r\nbe,Björn Ek\r\n", 0, "ab\tAnna_Berg\nbe\tBjörn_Ek\n",
                  "e.csv: 2 entries written, after the header row \"StudentID\", \"FirstName\", comma-separated\n"),
        import_of("a name that is a word of a heading elsewhere stays a person", "ab,Anna Guest\r\nbe,Björn Ek\r\n", 0,
                  "ab\tAnna_Guest\nbe\tBjörn_Ek\n", "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("no header row: the first person stays", "01,Anna Berg\r\n02,Björn Ek\r\n", 0, kTwo,
                  "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("empty rows at the end, as spreadsheets save them, and one between",
                  "Student no.,Name,Class\r\n01,Anna Berg,3A\r\n,,\r\n02,Björn Ek,3A\r\n,,\r\n,,\r\n\r\n", 0, kTwo,
                  "e.csv:3: warning: an empty row, left out\n" + std::string(kWrittenWithHeader)),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, TakesTheColumnsByHeadingOrNumber) {
    // The ID stands in the last column and the family name before the given name, so the default
    // choice of columns is wrong here and the tests show what naming them changes.
    const std::string export_bytes = "Class,Last name,First name,Student no.\r\n3A,Berg,Anna,01\r\n3A,Ek,Björn,02\r\n";
    // Takes the headings with their quotes and commas already in place, because two or three of
    // them are listed depending on how many columns the case asks for.
    const auto written = [](const char* headings) {
        return std::string("e.csv: 2 entries written, after the header row ") + headings + ", comma-separated\n";
    };
    // Three columns give an ID and a name of two cells, joined in the order asked for: "First
    // name" before "Last name" gives Anna_Berg although the export has them the other way round. A
    // heading must match as a whole, so "Name" finds neither "Last name" nor "First name". Without
    // columns the first two are taken; both people then have the ID "3A", and row 3 is refused as
    // a duplicate of row 2.
    const ProgramCase cases[] = {
        import_of("by heading, in another order, letter case and spacing aside", export_bytes, 0,
                  "01\tAnna_Berg\n02\tBjörn_Ek\n", written("\"Student no.\", \"First name\", \"Last name\""),
                  {"student  NO.", "first name", "Last name"}),
        import_of("by number", export_bytes, 0, "01\tBerg\n02\tEk\n", written("\"Student no.\", \"Last name\""),
                  {"4", "2"}),
        import_of("a heading that is not there", export_bytes, 1, "",
                  "e.csv:1: no column \"Name\" in the header row: name a column as the header row spells it, or give "
                  "its number (1 for the first)\n"
                  "e.csv: 1 error, no table written\n",
                  {"Student no.", "Name"}),
        import_of("a number past the widest row", export_bytes, 1, "",
                  "e.csv: no column 5: the widest row has 4 cells, numbered from 1\n"
                  "e.csv: 1 error, no table written\n",
                  {"4", "5"}),
        import_of("by default the first two, here not the ID", export_bytes, 1, "",
                  "e.csv:3: \"3A\": the same ID as row 2: give everyone an ID of their own\n"
                  "e.csv: 1 error, no table written\n"),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, MatchesHeadingsLetterCaseAsideInEveryAlphabetAndAcrossAnySpace) {
    // The headings mix capitals and small letters, with Ö among the capitals, so lowering A to Z
    // alone would not match "FÖRNAMN" with "förnamn".
    const std::string swedish = "Elevnr;FÖRNAMN;Efternamn\r\n01;Åsa;Öberg\r\n02;Björn;Ek\r\n";
    // The first heading has a no-break space, U+00A0, between its words. The case below asks for
    // it with two plain spaces, so any run of space has to compare equal to any other.
    const std::string russian = "Номер\u00A0ученика,ИМЯ\r\n01,Анна\r\n02,Борис\r\n";
    // The message quotes the headings as the export spells them, not as they were typed, and the
    // no-break space stays in it. Letter case is set aside but accents are not: "fornamn" differs
    // from "FÖRNAMN" by a letter, so it is reported as missing, while "elevnr" beside it is found
    // and gets no finding.
    const ProgramCase cases[] = {
        import_of("Swedish headings in another letter case", swedish, 0, "01\tÅsa_Öberg\n02\tBjörn_Ek\n",
                  "e.csv: 2 entries written, after the header row \"Elevnr\", \"FÖRNAMN\", \"Efternamn\", "
                  "semicolon-separated\n",
                  {"ELEVNR", "förnamn", "EFTERNAMN"}),
        import_of("Cyrillic, across a no-break space typed as two spaces", russian, 0, "01\tАнна\n02\tБорис\n",
                  "e.csv: 2 entries written, after the header row \"Номер\u00A0ученика\", \"ИМЯ\", "
                  "comma-separated\n",
                  {"номер  УЧЕНИКА", "имя"}),
        import_of("a letter that differs is another heading", swedish, 1, "",
                  "e.csv:1: no column \"fornamn\" in the header row: name a column as the header row spells it, or "
                  "give its number (1 for the first)\n"
                  "e.csv: 1 error, no table written\n",
                  {"elevnr", "fornamn"}),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// What becomes of a title depends on whether a header row follows. Above a header it is surely no
// person, and a note says that it was left out. Without a header it might be someone whose cells
// were not filled, so the message is a warning that tells how to keep the row. The status is 0 in
// both situations, and the title stays out of the table.
TEST(Import, FindsTheHeaderRowUnderATitleAndMakesNoPersonOfEither) {
    // As LibreOffice saves a sheet whose first row is a title over merged cells.
    const std::string titled =
        "Class 3A/3B,,\nStudent ID,Name,Class\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n010233,Émile Roux,3B\n";
    // The zero at the front of each ID must survive, so the IDs are kept as text and not read as
    // numbers. One case adds a fourth person to this table instead of repeating it.
    const std::string three = "010231\tAnna_Berg\n010232\tBjörn_Ek\n010233\tÉmile_Roux\n";
    // The title is quoted with an underscore between its words, the form it would have had as a
    // table cell. Both row numbers count from the top of the file, the title itself being row 1.
    const std::string under_row_2 =
        "e.csv:1: note: \"Class_3A/3B\" above the header row, row 2: taken for a title, left out\n"
        "e.csv: 3 entries written, after the header row \"Student ID\", \"Name\", comma-separated\n";
    // The cases set three readings of a first row against each other: title, header and person.
    // "Name list" holds a word that headings use, yet row 2 is the header. "Nora Number" holds one
    // too, but stands in row 2 under a person, so there is no header at all. "01,,3A" has an ID
    // and no name: that is an error, because taking it for a title would drop a person. When an
    // asked heading is missing, the finding names the header row, 2, and not the title in row 1.
    const ProgramCase cases[] = {
        import_of("columns by number", titled, 0, three, under_row_2),
        import_of("columns by heading", titled, 0, three, under_row_2, {"STUDENT ID", "name"}),
        import_of("a title of two cells and a date, CR LF",
                  "Class 3A/3B,Autumn 2026,\r\nStudent ID,Name,Class\r\n010231,Anna Berg,3A\r\n010232,Björn Ek,3B\r\n"
                  "010233,Émile Roux,3B\r\n",
                  0, three, under_row_2),
        import_of("two titles and an empty row above the header, by heading",
                  "Klasslista;;\r\nUtskriven 2026-01-02;;\r\n;;\r\nElev-ID;Namn;Klass\r\n010231;Anna Berg;3A\r\n", 0,
                  "010231\tAnna_Berg\n",
                  "e.csv:1: note: \"Klasslista\" above the header row, row 4: taken for a title, left out\n"
                  "e.csv:2: note: \"Utskriven_2026-01-02\" above the header row, row 4: taken for a title, left out\n"
                  "e.csv:3: warning: an empty row, left out\n"
                  "e.csv: 1 entry written, after the header row \"Elev-ID\", \"Namn\", semicolon-separated\n",
                  {"elev-id", "namn"}),
        import_of(
            "a title and no header row", "Class 3A/3B,,\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n", 0,
            "010231\tAnna_Berg\n010232\tBjörn_Ek\n",
            "e.csv:1: warning: \"Class_3A/3B\" looks like a title, not a person: left out; if it is someone, fill "
            "in the row's cells as the others are\n"
            "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("three titles and no header row: none is taken for the header, nor for a person",
                  "Class 3A/3B,,\nAutumn 2026,,\nTeacher: Berg,,\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n"
                  "010233,Émile Roux,3B\n010234,Åsa Öberg,3B\n",
                  0, three + "010234\tÅsa_Öberg\n",
                  "e.csv:1: warning: \"Class_3A/3B\" looks like a title, not a person: left out; if it is someone, "
                  "fill in the row's cells as the others are\n"
                  "e.csv:2: warning: \"Autumn_2026\" looks like a title, not a person: left out; if it is someone, "
                  "fill in the row's cells as the others are\n"
                  "e.csv:3: warning: \"Teacher:_Berg\" looks like a title, not a person: left out; if it is "
                  "someone, fill in the row's cells as the others are\n"
                  "e.csv: 4 entries written, no header row, comma-separated\n"),
        import_of("headings in letters beyond A to Z over IDs without digits", "Elev;F\xC3\xB6rnamn\nab;Anna\ncd;Bo\n",
                  0, "ab\tAnna\ncd\tBo\n",
                  "e.csv: 2 entries written, after the header row \"Elev\", \"F\xC3\xB6rnamn\", semicolon-separated\n"),
        import_of(
            "a heading of two words with a no-break space between them", "Elevens\xC2\xA0namn;Kod\nAnna;ab\n", 0,
            "ab\tAnna\n",
            "e.csv: 1 entry written, after the header row \"Kod\", \"Elevens\xC2\xA0namn\", semicolon-separated\n",
            {"2", "1"}),
        import_of("as many titles as people: each title is told by its words, not by the cells it fills",
                  "Class 3A/3B,,\nAutumn 2026,,\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n", 0,
                  "010231\tAnna_Berg\n010232\tBjörn_Ek\n",
                  "e.csv:1: warning: \"Class_3A/3B\" looks like a title, not a person: left out; if it is someone, "
                  "fill in the row's cells as the others are\n"
                  "e.csv:2: warning: \"Autumn_2026\" looks like a title, not a person: left out; if it is someone, "
                  "fill in the row's cells as the others are\n"
                  "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("a title that holds a header's word over the header row",
                  "Name list,,\nNr,Name,Class\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n010233,Émile Roux,3B\n", 0,
                  three,
                  "e.csv:1: note: \"Name_list\" above the header row, row 2: taken for a title, left out\n"
                  "e.csv: 3 entries written, after the header row \"Nr\", \"Name\", comma-separated\n"),
        import_of("a title of two cells that holds a header's word over the header row",
                  "Name list,Autumn term,\nNr,Name,Class\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n"
                  "010233,Émile Roux,3B\n",
                  0, three,
                  "e.csv:1: note: \"Name_list\" above the header row, row 2: taken for a title, left out\n"
                  "e.csv: 3 entries written, after the header row \"Nr\", \"Name\", comma-separated\n"),
        import_of("a header row without a heading over the names is one by its ID's",
                  "Student ID,,Class\n010231,Anna Berg,3A\n010232,Björn Ek,3B\n010233,Émile Roux,3B\n", 0, three,
                  "e.csv: 3 entries written, after the header row \"Student ID\", \"\", comma-separated\n"),
        import_of("a heading missing: the row that holds the others is named", titled, 1, "",
                  "e.csv:2: no column \"Ticket\" in the header row: name a column as the header row spells it, or give "
                  "its number (1 for the first)\n"
                  "e.csv: 1 error, no table written\n",
                  {"Ticket", "Name"}),
        import_of("no heading there at all: the header row is named, not the title above it", titled, 1, "",
                  "e.csv:2: no column \"Student no.\" in the header row: name a column as the header row spells it, "
                  "or give its number (1 for the first)\n"
                  "e.csv:2: no column \"Ticket\" in the header row: name a column as the header row spells it, or "
                  "give its number (1 for the first)\n"
                  "e.csv: 2 errors, no table written\n",
                  {"Student no.", "Ticket"}),
        import_of("a later name that holds a header's word is no header", "ab,Anna\ncd,Nora Number\nef,Bo\n", 0,
                  "ab\tAnna\ncd\tNora_Number\nef\tBo\n", "e.csv: 3 entries written, no header row, comma-separated\n"),
        import_of("a first person without a name stays an error, not a title", "01,,3A\n02,Bo,3A\n03,Cleo,3B\n", 1, "",
                  "e.csv:1: no name for \"01\": give the row a name, or delete the row\n"
                  "e.csv: 1 error, no table written\n"),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// The last line of a refusal with a single error. Where it is added to a plain literal it is made
// a std::string first, since two C strings cannot be joined with +.
constexpr const char* kRefused = "e.csv: 1 error, no table written\n";

// A run of `tolvank --import NAME` on `bytes` saved as NAME.
ProgramCase import_named(const char* what, const std::string& name, const std::string& bytes, std::string err) {
    // The name serves both as the file in the directory and as the argument, because the program
    // repeats it in its messages and the tests check how it is quoted there. No columns can be
    // given, and the run is expected to be refused.
    return {.what = what, .files = {{name, bytes}}, .args = {"--import", name}, .status = 1, .err = std::move(err)};
}

// A class list as LibreOffice saves it: a title over merged cells, a header row, names
// with accents, a comma and quotes, a cell of two lines; each cell quoted only when it
// holds the separator, a quote or a line break, its quotes doubled.
std::string class_list(char separator, const char* line_end) {
    // The rows have three cells each, so the title comes out with two empty cells after it, as in
    // "Class 3A/3B,,". Their order fixes the row numbers in the expected findings: Björn is row 4,
    // 010233 is row 5, and the eight rows leave row 9 to a case that appends one.
    const std::vector<std::vector<std::string>> rows = {
        {"Class 3A/3B", "", ""},
        {"Student ID", "Name", "Class"},
        {"010231", "Anna Berg", "3A"},
        {"010232", "Björn Ek", "3A"},
        {"010233", "Émile Roux", "3B"},
        {"010234", "Berg, Åsa", "3B"},
        {"010235", "Zoë \"Zo\" Lind", "3B"},
        {"010236", "Cecilia\nHolm", "3B"},
    };
    std::string text;
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string& cell = row[i];
            // The separator goes before a cell instead of after it, so that a row does not end in
            // one, which would read as a fourth, empty cell.
            text += i == 0 ? "" : std::string(1, separator);
            // The set holds all three separators and not just the one in use, so "Berg, Åsa" is
            // quoted in the semicolon and tab exports too. The title's empty cells contain none of
            // these characters and are written as nothing.
            if (cell.find_first_of(std::string("\"\n,;\t")) == std::string::npos) {
                text += cell;
                continue;
            }
            text += '"';
            for (const char c : cell) {
                // The name Zoë "Zo" Lind becomes "Zoë ""Zo"" Lind" in the file. The line break in
                // Cecilia's cell stays a bare LF even where rows end in CR LF, so such an export
                // mixes both kinds.
                text += c == '"' ? "\"\"" : std::string(1, c);
            }
            text += '"';
        }
        // The last row gets its line end too, which lets a case append one more row straight after
        // the text.
        text += line_end;
    }
    return text;
}

// The UTF-8 of `text`, whose characters are all below U+0800, as UTF-16 without a mark or
// as Windows-1252 (whose letters here are those of Latin-1).
std::string utf16_of(std::string_view text, bool big_endian) {
    std::u16string units;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // A byte below 0x80 is the character itself; anything else must be the first of exactly
        // two bytes. Five bits of the first and six of the second are put together: ö is C3 B6,
        // and 0x03 shifted by six with 0x36 gives 0xF6. The index moves on inside the expression,
        // so the loop does not meet the second byte as a character. A sequence of three bytes,
        // such as €, would come out wrong.
        units += byte < 0x80
                     ? char16_t{byte}
                     : static_cast<char16_t>(((byte & 0x1F) << 6) | (static_cast<unsigned char>(text[++at]) & 0x3F));
    }
    // Cuts off the two bytes of the mark. Cases that want one put it in front themselves, so the
    // same text serves with and without it.
    return utf16(units, big_endian).substr(2);
}
std::string windows1252_of(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // The same decoding as for UTF-16, but the result must fit one byte. That holds for the
        // accented letters of the class list: ö is F6, É is C9, Å is C5 and ë is EB. A character
        // above 0xFF would lose its upper bits in the cast.
        bytes += byte < 0x80
                     ? static_cast<char>(byte)
                     : static_cast<char>(((byte & 0x1F) << 6) | (static_cast<unsigned char>(text[++at]) & 0x3F));
    }
    return bytes;
}

TEST(Import, EveryExportOfOneClassListGivesTheSameTable) {
    // Six people from eight rows, as the title and the header row are not among them. The comma
    // and the quotes inside names are kept, while the space after the comma and the line break in
    // Cecilia's cell each become an underscore.
    const std::string table =
        "010231\tAnna_Berg\n010232\tBjörn_Ek\n010233\tÉmile_Roux\n010234\tBerg,_Åsa\n010235\tZoë_\"Zo\"_Lind\n"
        "010236\tCecilia_Holm\n";
    const std::string title =
        "e.csv:1: note: \"Class_3A/3B\" above the header row, row 2: taken for a title, left out\n";
    // Takes only the word for the separator, the one part of this line that differs between the
    // exports.
    const auto written = [](const char* separated) {
        return std::string("e.csv: 6 entries written, after the header row \"Student ID\", \"Name\", ") + separated +
               "\n";
    };
    // The common start of two byte orders' notes in wording; the case completes it with the order
    // it tests. The note has no row number, since it is about the file as a whole.
    const std::string unmarked = "e.csv: note: no byte order mark, but zero bytes where UTF-16 ";
    // The encoding and the separator vary while the content stays the same, so a difference in the
    // table can come only from the reading. Findings are expected in the order of their rows: the
    // note on the missing mark, which has no row, comes before the title's, and the Windows-1252
    // note on row 4 comes after it. The last case appends 010233 again as row 9 and expects it to
    // be matched with row 5, past the title and the header.
    const ProgramCase cases[] = {
        import_of("UTF-8, commas, LF", class_list(',', "\n"), 0, table, title + written("comma-separated")),
        import_of("UTF-8 with a byte order mark, semicolons, CR LF", "\xEF\xBB\xBF" + class_list(';', "\r\n"), 0, table,
                  title + written("semicolon-separated")),
        import_of("UTF-16 little-endian with its mark, tabs", "\xFF\xFE" + utf16_of(class_list('\t', "\r\n"), false), 0,
                  table, title + written("tab-separated")),
        import_of("UTF-16 big-endian with its mark, commas", "\xFE\xFF" + utf16_of(class_list(',', "\n"), true), 0,
                  table, title + written("comma-separated")),
        import_of("UTF-16 little-endian without a mark", utf16_of(class_list(',', "\r\n"), false), 0, table,
                  unmarked + "little-endian has them: read as such\n" + title + written("comma-separated")),
        import_of("Windows-1252, semicolons", windows1252_of(class_list(';', "\r\n")), 0, table,
                  title +
                      "e.csv:4: note: not UTF-8 (the byte 0xF6 first, here): read as Windows-1252; if the names look "
                      "wrong, save the export as UTF-8\n" +
                      written("semicolon-separated")),
        import_of("a duplicated ID, in UTF-16", "\xFF\xFE" + utf16_of(class_list(',', "\n") + "010233,Bo,3B\n", false),
                  1, "",
                  title + "e.csv:9: \"010233\": the same ID as row 5: give everyone an ID of their own\n" +
                      std::string(kRefused)),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, TellsAWorkbookHowToSaveItAsCsv) {
    // The first bytes of the workbooks LibreOffice saves: a ZIP archive's local header
    // for .ods and .xlsx, an OLE2 compound file's signature for .xls.
    const std::string zip = std::string("PK\x03\x04\x14\x00\x00\x08\x00\x00", 10) + "mimetypeapplication";
    // The zero bytes fill the text up to 32 bytes after the eight of the signature. They are added
    // as a std::string of a given length, because a literal with zeros in it would end at the
    // first one.
    const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(24, '\0');
    // The file name and the word in the command are separate arguments, since they can differ:
    // messages show the name as it is, while the command shows it as a shell needs it.
    const auto told = [](const std::string& name, const char* kind, const std::string& command_word) {
        return name + ": a workbook (" + kind +
               "), not a CSV export of one: save it as CSV first, for example with soffice --headless --convert-to "
               "csv " +
               command_word + ", and import the .csv file\n" + name + ": 1 error, no table written\n";
    };
    // The kind is told by the first bytes and not by the ending, so a workbook renamed to
    // class.csv is still recognized. As .xlsx and .ods both begin as ZIP archives, the message
    // names the two together. The quote in "3A's list.xls" has to close the shell's quoting, stand
    // escaped and open it again, which gives '3A'\''s list.xls'.
    const ProgramCase cases[] = {
        import_named(".xlsx", "class.xlsx", zip, told("class.xlsx", ".xlsx or .ods", "class.xlsx")),
        import_named(".ods named .csv", "class.csv", zip, told("class.csv", ".xlsx or .ods", "class.csv")),
        import_named(".xls, a name the shell must have quoted", "3A's list.xls", ole,
                     told("3A's list.xls", ".xls", "'3A'\\''s list.xls'")),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, ReadsUtf16WithoutAByteOrderMarkByItsZeroBytes) {
    // Nearly all of these characters are below U+0100, so one byte in two is zero: "S" is 53 00 in
    // little-endian and 00 53 in big-endian. Which of the two places holds the zeros gives the
    // byte order when there is no mark.
    const std::u16string text = u"Student no.\tName\r\n01\tAnna Berg\r\n02\tBjörn Ek\r\n";
    const std::string written =
        "e.csv: 2 entries written, after the header row \"Student no.\", \"Name\", tab-separated\n";
    // In the last case the length 17 is given because the text holds a zero byte, where a plain C
    // string would stop: ten bytes for the first row and seven for the second. A single zero must
    // not switch the reading to UTF-16; it is reported as an error of row 1 instead.
    const ProgramCase cases[] = {
        import_of(
            "little-endian", utf16(text, false).substr(2), 0, kTwo,
            "e.csv: note: no byte order mark, but zero bytes where UTF-16 little-endian has them: read as such\n" +
                written),
        import_of("big-endian", utf16(text, true).substr(2), 0, kTwo,
                  "e.csv: note: no byte order mark, but zero bytes where UTF-16 big-endian has them: read as such\n" +
                      written),
        import_of("one zero byte in UTF-8 is no UTF-16", std::string("01,An\0na\r\n02,Bo\r\n", 17), 1, "",
                  "e.csv:1: a zero byte in the ID or the name, which a table cannot hold: delete it\n" +
                      std::string(kRefused)),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, SaysWhatALossyExportLost) {
    // Lost letters give one warning with a count, not one for each row: in the first case rows 3,
    // 4 and 5 count, "Is it? Anna" among them, and the table is still written. A name with ë in
    // UTF-8 shows that letters survived, so its question mark is left alone. Rounded IDs are
    // refused, as the digits are gone. "4E+18" counts as such a number, but "3E1" does not, having
    // no sign in its exponent, and so room codes pass.
    const ProgramCase cases[] = {
        import_of(
            "Windows-1252 with ? for the letters it cannot hold",
            "ID;Name\r\n01;Bj\xF6rn Ek\r\n02;?ukasz Wi?niewski\r\n03;???? ????\r\n04;Is it? Anna\r\n", 0,
            "01\tBjörn_Ek\n02\t?ukasz_Wi?niewski\n03\t????_????\n04\tIs_it?_Anna\n",
            "e.csv:2: note: not UTF-8 (the byte 0xF6 first, here): read as Windows-1252; if the names look wrong, "
            "save the export as UTF-8\n"
            "e.csv:3: warning: rows with ? where letters stood: 3, the first \"?ukasz_Wi?niewski\": the export "
            "lost letters that Windows-1252 cannot hold; save it as UTF-8\n"
            "e.csv: 4 entries written, after the header row \"ID\", \"Name\", semicolon-separated\n"),
        import_of("plain ASCII with Cyrillic names lost", "01,Anna\r\n02,????? ????\r\n", 0,
                  "01\tAnna\n02\t?????_????\n",
                  "e.csv:2: warning: rows with ? where letters stood: 1, the first \"?????_????\": the export lost "
                  "letters that Windows-1252 cannot hold; save it as UTF-8\n"
                  "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("UTF-8 keeps every letter: a ? there is the spreadsheet's own", "01,Zoë?\r\n02,Bo\r\n", 0,
                  "01\tZoë?\n02\tBo\n", "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of(
            "IDs in scientific notation, as LibreOffice shows 19 digits",
            "Ticket,Name\r\n4.0001234E+018,Anna\r\n4.0001234E+018,Bo\r\n4.0001235E+018,Cleo\r\n", 1, "",
            "e.csv:2: IDs in scientific notation: 3, the first \"4.0001234E+018\": the spreadsheet took the IDs for "
            "numbers and rounded them; format the column as text, and export again\n" +
                std::string(kRefused)),
        import_of("as Excel shows them, with a decimal comma", "4,00012E+18;Anna\r\n4E+18;Bo\r\n3E1;Cleo\r\n", 1, "",
                  "e.csv:1: IDs in scientific notation: 2, the first \"4,00012E+18\": the spreadsheet took the IDs for "
                  "numbers and rounded them; format the column as text, and export again\n" +
                      std::string(kRefused)),
        import_of("room codes like 3E1 and 2E10 are no numbers", "3E1,Anna\r\n2E10,Bo\r\n4.5E,Cleo\r\n", 0,
                  "3E1\tAnna\n2E10\tBo\n4.5E\tCleo\n", "e.csv: 3 entries written, no header row, comma-separated\n"),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, WarnsOfControlsAndRefusesALineTheLoaderWould) {
    // 5 MiB is 5242880 bytes. With the ID "02" and the tab the table line comes to 5242883, the
    // number in the expected message; the line end is not counted in it.
    const std::string long_name(std::size_t{5} << 20, 'a');
    // Control characters are warned of but kept, so the table holds the bytes of the export. The
    // message must not send them to the terminal itself: the escape byte shows as ^[ and the two
    // bytes C2 9B as M-BM-^[. The long cell is an error instead, because the line would pass the
    // 4194304 bytes that a table's line may hold.
    const ProgramCase cases[] = {
        import_of("an escape sequence and a C1 control in names",
                  "ID,Name\r\n01,Anna\x1B]0;x\x07\r\n02,Bo\xC2\x9B"
                  "c\r\n",
                  0,
                  "01\tAnna\x1B]0;x\x07\n02\tBo\xC2\x9B"
                  "c\n",
                  "e.csv:2: warning: a control character in the ID or the name, which a terminal acts on: "
                  "\"Anna^[]0;x^G\" (shown as cat -v shows it); delete it in the spreadsheet\n"
                  "e.csv:3: warning: a control character in the ID or the name, which a terminal acts on: "
                  "\"BoM-BM-^[c\" (shown as cat -v shows it); delete it in the spreadsheet\n"
                  "e.csv: 2 entries written, after the header row \"ID\", \"Name\", comma-separated\n"),
        import_of("a cell of 5 MiB", "01,Anna\r\n02," + long_name + "\r\n", 1, "",
                  "e.csv:2: the ID and the name make a line of 5242883 bytes, more than the 4194304 a table's line may "
                  "hold: shorten the cells\n" +
                      std::string(kRefused)),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// A tab is a separator between cells but plain space within quotes: "Ek\tDan" in quotes is one
// cell and becomes Ek_Dan. Quoted headings are matched and reported without their quotes. In the
// second case the title is row 1 and the header row 2, so the repeated "01" is on rows 3 and 4.
TEST(Import, ReadsTabSeparatedExportsWithTheirQuotes) {
    // As LibreOffice saves Text CSV with a tab between cells: a cell with a line break,
    // a quote or the tab in double quotes, and "Quote all text cells" quoting the rest.
    const ProgramCase cases[] = {
        import_of("quoted cells, one of two lines, doubled quotes",
                  "\"ID\"\t\"Name\"\t\"Class\"\n\"01\"\t\"Anna\"\t\"3A\"\n\"02\"\t\"Cecilia\nHolm\"\t\"3A\"\n"
                  "\"03\"\t\"Bo \"\"B\"\" Ek\"\t\"3B\"\n\"04\"\t\"Ek\tDan\"\t\"3B\"\n",
                  0, "01\tAnna\n02\tCecilia_Holm\n03\tBo_\"B\"_Ek\n04\tEk_Dan\n",
                  "e.csv: 4 entries written, after the header row \"ID\", \"Name\", tab-separated\n"),
        import_of("a title and a duplicated ID, CR LF",
                  "Class 3A\t\t\r\nID\tName\tClass\r\n01\t\"Anna\"\t3A\r\n01\tBo\t3A\r\n", 1, "",
                  "e.csv:1: note: \"Class_3A\" above the header row, row 2: taken for a title, left out\n"
                  "e.csv:4: \"01\": the same ID as row 3: give everyone an ID of their own\n" +
                      std::string(kRefused)),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, RefusesAnExportThatWouldLoseSomeone) {
    std::u16string lone = u"01,Anna\r\n02,Bj";
    lone.push_back(u'\xD800');
    lone += u"rn\r\n";
    // Little-endian, the closing "n" is 6E 00. Taking off the last byte leaves 6E alone, an odd
    // number of bytes that ends in the middle of a character on row 3.
    std::string cut = utf16(u"ID,Name\r\n01,Anna\r\n02,Björn", false);
    cut.pop_back();
    // No case expects a part of the table, even where other rows are good. An unquoted comma shows
    // as one cell too many, measured against the header row, or else against the usual width; with
    // one row of 2 cells and one of 3 the narrower is taken as usual. Errors are gathered where
    // reading can go on, as with the missing IDs on rows 2 and 4, but a misplaced quote ends the
    // reading. After a UTF-8 mark the byte F6 is an error, while without the mark it leads to
    // Windows-1252, where 81 has no meaning.
    const ProgramCase cases[] = {
        import_of("an empty file", "", 1, "",
                  "e.csv: the export is empty: save the spreadsheet again as CSV\n" + std::string(kRefused)),
        import_of("UTF-16 of an odd number of bytes", cut, 1, "",
                  "e.csv:3: the UTF-16 text stops in the middle of a character: the file is cut short; save the "
                  "export again\n" +
                      std::string(kRefused)),
        import_of("UTF-16 with half a surrogate pair", utf16(lone, false), 1, "",
                  "e.csv:2: half of a UTF-16 surrogate pair alone: this is no UTF-16 text; save the export again\n" +
                      std::string(kRefused)),
        import_of("a duplicate ID", "ID,Name\r\n01,Anna\r\n02,Björn\r\n01,Cecilia\r\n", 1, "",
                  "e.csv:4: \"01\": the same ID as row 2: give everyone an ID of their own\n" + std::string(kRefused)),
        import_of("an unquoted comma in a name, beside a header row",
                  "ID,Name,Class\r\n01,Berg, Anna,3A\r\n02,Ek,3A\r\n", 1, "",
                  "e.csv:2: 4 cells where the header row has 3: a separator inside a cell that is not in double "
                  "quotes? put that cell in double quotes\n" +
                      std::string(kRefused)),
        import_of("an unquoted comma in a name, without a header row", "01,Anna\r\n02,Berg, Björn\r\n03,Cecilia\r\n", 1,
                  "",
                  "e.csv:2: 3 cells where most rows have 2: a separator inside a cell that is not in double quotes? "
                  "put that cell in double quotes\n" +
                      std::string(kRefused)),
        import_of("an unquoted comma in a name, in one of two rows", "01,Anna\r\n02,Berg, Björn\r\n", 1, "",
                  "e.csv:2: 3 cells where most rows have 2: a separator inside a cell that is not in double quotes? "
                  "put that cell in double quotes\n" +
                      std::string(kRefused)),
        import_of("an empty cell of a tab-separated export", "41\t\t3A\r\n42\tBjörn\t3A\r\n", 1, "",
                  "e.csv:1: no name for \"41\": give the row a name, or delete the row\n" + std::string(kRefused)),
        import_of("no ID, and neither", "ID,Name,Class\r\n,Anna Berg,3A\r\n02,Björn,3A\r\n,,3B\r\n", 1, "",
                  "e.csv:2: no ID for \"Anna_Berg\": give the row an ID, or delete the row\n"
                  "e.csv:4: no ID and no name, though other cells are filled: fill them in, or delete the row\n"
                  "e.csv: 2 errors, no table written\n"),
        import_of("a double quote inside an unquoted cell", "ID,Name\r\n01,Anna \"Ann\" Berg\r\n02,Björn\r\n", 1, "",
                  "e.csv:2: a double quote where a cell neither opens nor closes: put the whole cell in double "
                  "quotes and double each quote inside it (\"\"); the rows after it are not read\n" +
                      std::string(kRefused)),
        import_of("a double quote that never closes", "ID,Name\r\n01,\"Anna Berg\r\n02,Björn\r\n", 1, "",
                  "e.csv:2: a double quote opens a cell that never closes, so the rest of the export is in it: close "
                  "the quote, or double it (\"\")\n" +
                      std::string(kRefused)),
        import_of("a Ctrl-Z in a name", "01,Anna\x1A\r\n02,Björn\r\n", 1, "",
                  "e.csv:1: a Ctrl-Z in the ID or the name, which would end the table there: delete it\n" +
                      std::string(kRefused)),
        import_of("one column", "Anna\r\nBjörn\r\n", 1, "",
                  "e.csv: no comma, semicolon or tab between cells: a table needs an ID and a name, two columns of "
                  "the export\n" +
                      std::string(kRefused)),
        import_of("a header row alone", "Student no.,Name\r\n,\r\n", 1, "",
                  "e.csv: no one in the export: no row holds an ID and a name\n" + std::string(kRefused)),
        import_of("a UTF-8 byte order mark before other bytes",
                  "\xEF\xBB\xBF"
                  "01,Anna\r\n02,Bj\xF6rn\r\n",
                  1, "",
                  "e.csv:2: the byte 0xF6 is not UTF-8, which the byte order mark promises: save the export again "
                  "as UTF-8\n" +
                      std::string(kRefused)),
        import_of("a byte that Windows-1252 leaves undefined", "01,Bj\xF6rn\r\n02,A\x81\r\n", 1, "",
                  "e.csv:1: note: not UTF-8 (the byte 0xF6 first, here): read as Windows-1252; if the names look "
                  "wrong, save the export as UTF-8\n"
                  "e.csv:2: the byte 0x81 is neither UTF-8 nor Windows-1252: save the export again as UTF-8\n" +
                      std::string(kRefused)),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, WarnsOfWhatTheRollCallWouldMeet) {
    // These findings are warnings: the table is still written, with status 0. A search matches
    // parts of an ID, so "1" can be found alone by no text, as "10" contains it; "12" does too,
    // but the first such ID, on row 4, is the one named. With "2024-3X-001" the seventh key leaves
    // one match and opens the question, so the eighth, a dash, is taken as its answer. In the last
    // case the stray quote swallows the row of 02, and the table then holds 01 and 03.
    const ProgramCase cases[] = {
        import_of("IDs inside longer ones", "ID,Name\r\n1,Anna\r\n2,Björn\r\n10,Cecilia\r\n12,David\r\n", 0,
                  "1\tAnna\n2\tBjörn\n10\tCecilia\n12\tDavid\n",
                  "e.csv:2: warning: \"1\" can never be the only match: every text that finds it also finds \"10\" "
                  "on row 4; make every ID the same length (pad numbers with zeros: 01 for 1, as tolvank --import "
                  "--pad does)\n"
                  "e.csv:3: warning: \"2\" can never be the only match: every text that finds it also finds \"12\" "
                  "on row 5; make every ID the same length (pad numbers with zeros: 01 for 1, as tolvank --import "
                  "--pad does)\n"
                  "e.csv: 4 entries written, after the header row \"ID\", \"Name\", comma-separated\n"),
        import_of("the + and - trap", "ID,Name\r\n2024-3X-001,Anna\r\n2024-3Y-001,Björn\r\n", 0,
                  "2024-3X-001\tAnna\n2024-3Y-001\tBjörn\n",
                  "e.csv:2: warning: typed key by key, \"2024-3X-001\" opens the question at \"2024-3X\", and its "
                  "key 8, '-', answers it: use IDs without + and -, or stop typing when the question shows\n"
                  "e.csv:3: warning: typed key by key, \"2024-3Y-001\" opens the question at \"2024-3Y\", and its "
                  "key 8, '-', answers it: use IDs without + and -, or stop typing when the question shows\n"
                  "e.csv: 2 entries written, after the header row \"ID\", \"Name\", comma-separated\n"),
        [] {
            // Every search text of the longest ID lies in another, though no one ID holds it all.
            const std::string longest = std::string(130, 'a') + "1";
            // 127 letters are the most a search text holds. The longest ID has 130 of them and a
            // final 1, so a text taken from it without the 1 is a run of at most 127 letters, and
            // this ID contains it.
            const std::string as = std::string(127, 'a');
            // Covers the texts that reach the final 1: within 127 bytes at most 126 letters can
            // stand before it. Together with the ID of letters alone this leaves no text that
            // finds just the longest one.
            const std::string tail = std::string(126, 'a') + "1";
            // Begins with the quote that closes the ID, so that the warnings of rows 2 and 3 can
            // share it. Both of these IDs lie whole inside the longest one on row 1.
            const std::string inside_longest =
                "\" can never be the only match: every text that finds it also finds \"" + longest +
                "\" on row 1; make every ID the same length (pad numbers "
                "with zeros: 01 for 1, as tolvank --import --pad does)\n";
            // The longest ID gets a wording of its own, because no single ID contains it: it names
            // the limit of 127 bytes and one example, and advises shorter IDs. Padding would not
            // help there, so that advice appears only for the two shorter ones.
            return import_of("IDs longer than a search text",
                             longest + ",Anna\r\n" + as + ",Bo\r\n" + tail + ",Cleo\r\n", 0,
                             longest + "\tAnna\n" + as + "\tBo\n" + tail + "\tCleo\n",
                             "e.csv:1: warning: \"" + longest +
                                 "\" can never be the only match: every text of up to 127 bytes that finds it also "
                                 "finds another ID, such as \"" +
                                 as + "\" on row 2; make the IDs shorter\n" + "e.csv:2: warning: \"" + as +
                                 inside_longest + "e.csv:3: warning: \"" + tail + inside_longest +
                                 "e.csv: 3 entries written, no header row, comma-separated\n");
        }(),
        import_of("an ID of dots", "01,Anna\r\n...,Björn\r\n", 0, "01\tAnna\n...\tBjörn\n",
                  "e.csv:2: warning: \"...\" can never be found: a search text cannot start with '.'; give the row "
                  "another ID\n"
                  "e.csv: 2 entries written, no header row, comma-separated\n"),
        import_of("a cell over several lines that holds a separator, after a stray quote",
                  "ID,Name,Class\r\n01,Anna,\"3A\r\n02,Björn,3A\"\r\n03,Cecilia,3B\r\n", 0, "01\tAnna\n03\tCecilia\n",
                  "e.csv:2: warning: a cell of several lines that holds a separator: two rows joined by a stray "
                  "double quote? it reads \"3A_02,Björn,3A\"\n"
                  "e.csv: 2 entries written, after the header row \"ID\", \"Name\", comma-separated\n"),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

TEST(Import, PadsNumbersWithZerosOnRequest) {
    // Builds the case as the others are built and then adds the option, so a padded run differs
    // from a plain one by that single argument.
    const auto padded = [](const char* what, std::string bytes, int status, std::string out, std::string err,
                           std::vector<std::string> columns = {}) {
        ProgramCase c = import_of(what, std::move(bytes), status, std::move(out), std::move(err), std::move(columns));
        // The option goes in after "--import" and before the file name; the columns, if any, stay
        // at the end.
        c.args.insert(c.args.begin() + 1, "--pad");
        return c;
    };
    // Numbers from 1 to 40 without zeros: "1" lies inside "10" and "2" inside "12", which would
    // bring warnings. The expected messages hold none, which shows that the IDs are compared after
    // padding.
    std::string forty = "Nr,Name\n";
    std::string forty_table;
    for (int person = 1; person <= 40; ++person) {
        forty += std::to_string(person) + ",P" + std::to_string(person) + "\n";
        // The widest number has two digits, so one zero is enough: 9 becomes 09 and 10 stays. The
        // number in the name is left unpadded, as padding is for the ID alone.
        forty_table += (person < 10 ? "0" : "") + std::to_string(person) + "\tP" + std::to_string(person) + "\n";
    }
    // The width comes from the longest ID made of digits alone, 123 in the second case: 7 becomes
    // 007 and " 42 " becomes 042, its spaces not counted. "A1" and "-5" hold other characters and
    // stay as they are. Duplicates are looked for after padding, so "1" and "01" beside "100" both
    // become "001" and the export is refused, with the padded form in the message.
    const ProgramCase cases[] = {
        padded("1 to 40 become 01 to 40, and nobody is left unmarkable", forty, 0, forty_table,
               "e.csv: 40 entries written, after the header row \"Nr\", \"Name\", comma-separated\n"),
        padded("IDs that are not digits alone stay as they are; a cell's spaces count as none",
               "7;Anna\r\n123;Bo\r\nA1;Cleo\r\n 42 ;Dan\r\n-5;Eva\r\n", 0,
               "007\tAnna\n123\tBo\nA1\tCleo\n042\tDan\n-5\tEva\n",
               "e.csv: 5 entries written, no header row, semicolon-separated\n"),
        padded("the chosen column is padded, under a title", "Class 3A,,\nName,Ticket,No\nAnna,5,1\nBo,10,2\n", 0,
               "05\tAnna\n10\tBo\n",
               "e.csv:1: note: \"Class_3A\" above the header row, row 2: taken for a title, left out\n"
               "e.csv: 2 entries written, after the header row \"Ticket\", \"Name\", comma-separated\n",
               {"ticket", "name"}),
        padded("two IDs that padding makes one are the same ID", "1,Anna\n01,Bo\n100,Cleo\n", 1, "",
               "e.csv:2: \"001\": the same ID as row 1: give everyone an ID of their own\n"
               "e.csv: 1 error, no table written\n"),
        import_of("without --pad the IDs stay as typed, and the warning names it", "9,Anna\n10,Bo\n19,Cleo\n", 0,
                  "9\tAnna\n10\tBo\n19\tCleo\n",
                  "e.csv:1: warning: \"9\" can never be the only match: every text that finds it also finds \"19\" on "
                  "row 3; make every ID the same length (pad numbers with zeros: 01 for 1, as tolvank --import --pad "
                  "does)\n"
                  "e.csv: 3 entries written, no header row, comma-separated\n"),
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// The rows of people 1 to `count`, IDs of one length.
std::string numbered_rows(std::size_t count, const char* line_end) {
    std::string rows;
    char row[32];
    for (std::size_t person = 1; person <= count; ++person) {
        // Five digits hold the largest number used here, 32768, so the IDs have one length and
        // none lies inside another. That keeps warnings out of the expected messages. The buffer
        // has room for the row, its line end and the closing zero.
        std::snprintf(row, sizeof row, "%05zu,P%s", person, line_end);
        rows += row;
    }
    return rows;
}

TEST(Import, TakesAtMostTheLargestTable) {
    // The expected table comes from the same generator with LF, so the two sides cannot differ in
    // their numbering.
    std::string table = numbered_rows(32767, "\n");
    // The search starts again at the place just changed, which is safe because a tab now stands
    // there. Each row has a single comma, so this turns precisely the separators into tabs.
    for (std::size_t at = 0; (at = table.find(',', at)) != std::string::npos;) {
        table[at] = '\t';
    }
    check_run(import_of("32767 people", numbered_rows(32767, "\r\n"), 0, table,
                        "e.csv: 32767 entries written, no header row, comma-separated\n"));
    // One person more than the limit. Without a header row the person's number and the row's are
    // the same, 32768, and the people before that row are not written either.
    check_run(import_of(
        "32768 people", numbered_rows(32768, "\r\n"), 1, "",
        "e.csv:32768: person 32768: a table holds at most 32767; split the export\n" + std::string(kRefused)));
    // An endless file is read no further than the largest export, then refused; the
    // sanitizers' build takes too much memory for it.
    if (testing::kAddressLimitsWork) {
        // The limit is 256 MiB. The device gives zero bytes without end, which could also pass for
        // UTF-16 without a mark or for zeros in a cell, yet the size is the one finding expected.
        check_run({.what = "an endless file",
                   .files = {},
                   .args = {"--import", "/dev/zero"},
                   .status = 1,
                   .err = "/dev/zero: larger than 268435456 bytes, more than an export of 32767 people can be: is it "
                          "the right file?\n/dev/zero: 1 error, no table written\n"});
    }
}

// Exports that a copy per cell or per row would blow up: read under an address-space
// limit of three times the export and a little, which each of them passed by far when
// every cell and row was kept as it came.
TEST(Import, TakesMemoryOfAFewTimesTheExportWhateverItHolds) {
    if (!testing::kAddressLimitsWork) {
        GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
    }
    std::string numbered;
    char row[32];
    for (std::size_t person = 0; person < 6'250'000; ++person) {
        // Seven digits, a comma, a letter and LF make ten bytes a row, 62.5 million bytes in all.
        // With so little text in a row, whatever a reader stores beside the text for each row
        // weighs most.
        std::snprintf(row, sizeof row, "%07zu,a\n", person);
        numbered += row;
    }
    // A type of its own, because the address limit below is worked out from the size of each
    // export and goes straight to the run.
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string out;
        std::string err;
    };
    // Three shapes of the same strain: empty cells, filled cells beyond the two that are used, and
    // very many short rows. The first row holds no one, and the second gives the person "a" named
    // "a" while the rest of its cells are passed over. In the third the error at row 32768 does
    // not end the reading at once, but row 65545 does, so two findings come instead of one for
    // each further person.
    const Case cases[] = {
        {"a row of 50 million commas", std::string(50'000'000, ',') + "\n", 1, "",
         "e.csv: no one in the export: no row holds an ID and a name\ne.csv: 1 error, no table written\n"},
        {"a row of 25 million cells", testing::repeated("a,", 25'000'000) + "\n", 0, "a\ta\n",
         "e.csv: 1 entry written, no header row, comma-separated\n"},
        {"6.25 million people", numbered, 1, "",
         "e.csv:32768: person 32768: a table holds at most 32767; split the export\n"
         "e.csv:65545: rows go on past row 65544, more than a table of 32767 people comes from: split the export\n"
         "e.csv: 2 errors, no table written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchDir dir;
        dir.write("e.csv", c.bytes);
        // For the row of commas, 50000001 bytes, the limit is 150000003 and 33554432 more. The
        // fixed 32 MiB leave room for the program itself, which does not shrink with the export.
        const testing::Run run = testing::run_program(
            dir, {"--import", "e.csv"}, {.keys = {}, .address_limit = 3 * c.bytes.size() + (std::size_t{32} << 20)});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Import, KeepsNoCellPastTheWidestSheetButLosesNoOneThere) {
    // The row has 20000 commas and so 20001 cells, with its "x" in the last one, beyond the 16384
    // columns of the widest sheet. Even if that cell is not kept, the row must not pass for an
    // empty one, which would be left out with a mere warning: it is refused both for its width and
    // for having neither ID nor name.
    check_run(import_of("a row filled only past column 16384", "01,Anna\n" + std::string(20000, ',') + "x\n02,Bo\n", 1,
                        "",
                        "e.csv:2: 20001 cells where most rows have 2: a separator inside a cell that is not in double "
                        "quotes? put that cell in double quotes\n"
                        "e.csv:2: no ID and no name, though other cells are filled: fill them in, or delete the row\n"
                        "e.csv: 2 errors, no table written\n"));
}

TEST(Import, OpensNoOtherFile) {
    // An export that cannot be opened gives status 3, apart from the 1 of an export that was read
    // and refused. There is no closing line that counts errors.
    check_run({.what = "a missing export",
               .files = {{"tolvank.dat", "No.\tID\tName\r\n"}},
               .args = {"--import", "nosuch.csv"},
               .status = 3,
               .err = "File can not open.(nosuch.csv)\n"});
    // The directory holds a listing with a mark for Anna, and the export has the same ID. The
    // table goes to standard output alone, so the import has no reason to touch the listing, and
    // the mark in it must remain.
    check_run({.what = "the listing of a roll call stays as it was",
               .files = {{"tolvank.dat", "No.\tID\tName\r\n0\t01\tAnna\t1\r\n"}, {"e.csv", "01,Anna\r\n"}},
               .args = {"--import", "e.csv"},
               .status = 0,
               .out = "01\tAnna\n",
               .err = "e.csv: 1 entry written, no header row, comma-separated\n"});
}

}  // namespace
}  // namespace tolvank
