#pragma once

// Every text the program prints, each defined once: the dialogue on standard output, the
// totals and messages on standard error, what --check, --help and --version print. The
// printf formats take exactly the arguments their comments name. kEveryText lists them
// all for the manual page, which must describe each one.

#include <array>

namespace tolvank::text {

// The dialogue, on standard output.
inline constexpr const char* kInputPrompt = "Input->";  // no line end: the key comes first
inline constexpr const char* kLineEnd = "\n";           // after the key that answers the prompt
inline constexpr const char* kQuitQuestion = "Quit? (Y=SPC)\n";
inline constexpr const char* kBufferReset = "-BufferReset-\n";
// A search: kSearchOpen, the search text, kSearchClose, then for each entry found
// kMatchOpen, the search text, kMatchMiddle, its ID, kMatchBetween, its name and
// kMatchPresent or kMatchAbsent.
inline constexpr const char* kSearchOpen = "---<";
inline constexpr const char* kSearchClose = ">---\n";
inline constexpr const char* kMatchOpen = "MATCH(";
inline constexpr const char* kMatchMiddle = "): [";
inline constexpr const char* kMatchBetween = "]-[";
inline constexpr const char* kMatchPresent = "] 1\n";
inline constexpr const char* kMatchAbsent = "] 0\n";
inline constexpr const char* kMarkQuestion = "(Present = +, Absent = -, Cancel = SPC)\n";
inline constexpr const char* kAlreadyPresent = "\t---- Already [Present], really? (Y='+')\n";
inline constexpr const char* kAlreadyAbsent = "---- Already [Absent], really? (Y='-')\n";
inline constexpr const char* kMarkedPresent = "\tPRESENTt: [%s]-[%s]\n";  // the ID, the name
inline constexpr const char* kMarkedAbsent = "\tABSENT: [%s]-[%s]\n";     // the ID, the name
inline constexpr const char* kCancelled = "--- Cancel ---\n";

// The end of a roll call, on standard error.
inline constexpr const char* kTotalsStart = "\n";
inline constexpr const char* kPresentTotal = "Present: %d[persons]\n";  // count_present()
inline constexpr const char* kAbsentTotal = "Absent : %d[persons]\n";   // count_absent()

// Messages, on standard error.
inline constexpr const char* kUsage = "Usage: tolvank <filename>\n";
inline constexpr const char* kCannotOpen = "File can not open.(%s)\n";    // the file's name
inline constexpr const char* kCannotWrite = "File can not write.(%s)\n";  // the file's name
inline constexpr const char* kAbnormalTable = "Abnormal TBL file.\n";
inline constexpr const char* kOutOfMemory = "Can not allocate memory.\n";
inline constexpr const char* kListingMismatch = "Listing does not match the table.(%s)\n";  // the listing's name
inline constexpr const char* kNoJournal = "No roll call recorded.(%s)\n";                   // the journal's name
inline constexpr const char* kNoRollCall = "No such roll call.(%s)\n";                      // the number as typed

// --history, on standard output: one line per roll call, with its number, the times of its
// first and last lines, the table's name, the entries, the marks made, the present and the
// absent at its last line, the desks, and kRestoredFrom and the number restored, or "".
inline constexpr const char* kHistoryLine =
    "%zu: %s to %s, %s, %zu entries, %zu marks made, present %zu, absent %zu; desks: %s%s\n";
inline constexpr const char* kRestoredFrom = "; restored from roll call ";

// --report, on standard output after a UTF-8 byte order mark: the CSV header row.
inline constexpr const char* kReportHeader = "No.,ID,Name,Present,Marked at,Desk\r\n";

// --version, on standard output.
inline constexpr const char* kVersion = "tolvank %s\n";  // the version

// --check, on standard output: each finding after "TABLE:LINE: " (or "TABLE: " for the
// table as a whole), then the summary line.
inline constexpr const char* kCheckSummary = "%s: %zu %s, %zu cannot be marked%s\n";
// ... with the table's name, the entries, kEntry or kEntries, the entries that cannot be
// marked, and kSummaryAbnormal or "".
inline constexpr const char* kEntry = "entry";
inline constexpr const char* kEntries = "entries";
inline constexpr const char* kSummaryAbnormal = ": the table is abnormal";
inline constexpr const char* kOneField =
    "one field only (%.*s): a line holds an ID and a name; the table is abnormal";  // the field
inline constexpr const char* kBlankLine =
    "blank line before the entry on line %zu: blank lines may only follow the last entry; the table is "
    "abnormal";  // the entry's line
inline constexpr const char* kTooManyEntries =
    "entry %zu: a table holds at most %zu entries; the table is abnormal";  // kMaxEntries + 1, kMaxEntries
inline constexpr const char* kNoEntries = "no entries: the table is abnormal";
inline constexpr const char* kReadError = "a read error ends the table early: the table is abnormal";
inline constexpr const char* kDoesNotLoad = "the table does not load: the table is abnormal";
inline constexpr const char* kExtraFields =
    "more than two fields: \"%.*s\" is left out (a name is one word: join its words with _)";  // what is left out
inline constexpr const char* kZeroByte = "a zero byte: the rest of the line is ignored";
inline constexpr const char* kUtf8Mark =
    "a UTF-8 byte order mark starts the table: the roll call leaves it out of the first ID; better save the "
    "table without it";
inline constexpr const char* kUtf16Mark =
    "a UTF-16 byte order mark: the table is UTF-16 text, which does not load; convert it to UTF-8 (iconv -f "
    "UTF-16 -t UTF-8)";
inline constexpr const char* kUtf16Zeros =
    "zero bytes between the letters: the table looks like UTF-16 text, which does not load; convert it to "
    "UTF-8 (iconv -f UTF-16 -t UTF-8)";
inline constexpr const char* kCommas =
    "every ID holds a comma: the table looks like comma-separated values; export it tab-separated, or convert "
    "it";
inline constexpr const char* kSemicolons =
    "every ID holds a semicolon: the table looks like semicolon-separated values; export it tab-separated, or "
    "convert it";
inline constexpr const char* kCrAlone =
    "lines end in CR alone (an old Macintosh text file): the roll call reads them as one line; convert the "
    "line ends to LF";
inline constexpr const char* kNeverFound =
    "\"%.*s\" can never be found: a search text cannot start with '%c'";  // the ID, kQuitKey
inline constexpr const char* kAlwaysWith =
    "\"%.*s\" can never be the only match: every text that finds it also finds \"%.*s\" on line %zu";
// ... with the ID, the other ID and its line; and when the ID is longer than a search text:
inline constexpr const char* kNeverAlone =
    "\"%.*s\" can never be the only match: every text of up to %zu bytes that finds it also finds another "
    "ID, such as \"%.*s\" on line %zu";  // the ID, kLongestSearch, the other ID, its line
inline constexpr const char* kEarlyQuestion =
    "typed key by key, \"%.*s\" opens the question at \"%.*s\", and its key %zu, '%.*s', answers it: stop "
    "typing when the question shows, or use IDs without + and -";
// ... with the ID, the part typed when the question opens, the number of the answering
// key and that key.

// --help, on standard output.
inline constexpr const char* kHelp =
    "Usage: tolvank [--resume | --check | --report] [--] [table]\n"
    "       tolvank --restore N [--] [table]\n"
    "       tolvank --history | --help | --version\n"
    "Takes a roll call from a table of IDs and names, one person a line (default\n"
    "tolvank.tbl), and keeps the attendance listing in tolvank.dat.\n"
    "\n"
    "  --resume    go on with the roll call recorded in tolvank.dat (a listing of\n"
    "              this table)\n"
    "  --check     list every problem of the table with its line; touch no file\n"
    "  --history   list the roll calls of this directory, numbered, from tolvank.log\n"
    "  --restore N make roll call N's listing tolvank.dat again (the table must be\n"
    "              the one it was taken on); then --resume goes on with it\n"
    "  --report    write the listing as CSV, with the time and desk of each mark\n"
    "  --help, -h  show this summary\n"
    "  --version   show the version\n"
    "  --          the next argument is the table, even when it starts with -\n"
    "\n"
    "To quit: . on an empty search, then space. Ctrl-C and y do not quit.\n"
    "Enter empties a pending search.\n"
    "\n"
    "Input->        each key is added to the search text, and every entry whose ID\n"
    "               holds it is listed (letter case aside); Enter empties the text\n"
    "Quit? (Y=SPC)  space ends the roll call, any other key goes on\n"
    "(Present = +, Absent = -, Cancel = SPC)\n"
    "               once one entry matches: + present, - absent, space cancels;\n"
    "               any other key asks again\n"
    "Already [...], really?\n"
    "               the mark it has already: the same key again confirms, any\n"
    "               other key goes back to the question\n"
    "\n"
    "Files:\n"
    "  tolvank.dat  the listing, in the current directory, kept current through the\n"
    "               roll call; one roll call at a time in a directory\n"
    "  tolvank.bak  the listing before it, kept at every start\n"
    "  tolvank.log  the journal: every start, confirmed mark and end of every roll\n"
    "               call here, appended; a desk is named by TOLVANK_DESK, else by its\n"
    "               terminal\n"
    "\n"
    "Exit status: 1 the roll call ended; 0 --help, --version, --check without\n"
    "findings, --history, --restore, --report; 1 --check with findings; 2 a wrong\n"
    "command line; 3 the table cannot be opened, or (--history, --restore) no\n"
    "journal or no such roll call; 4 the table is abnormal or does not fit in\n"
    "memory, or the listing cannot be opened, backed up, written, or does not match\n"
    "the table, or the journal cannot be written.\n";

// What the manual page's DIAGNOSTICS section describes: every text above but the help,
// and the line end, which says nothing of its own.
inline constexpr std::array kEveryText = {
    kInputPrompt,   kQuitQuestion, kBufferReset,     kSearchOpen,    kSearchClose,    kMatchOpen,     kMatchMiddle,
    kMatchBetween,  kMatchPresent, kMatchAbsent,     kMarkQuestion,  kAlreadyPresent, kAlreadyAbsent, kMarkedPresent,
    kMarkedAbsent,  kCancelled,    kPresentTotal,    kAbsentTotal,   kUsage,          kCannotOpen,    kCannotWrite,
    kAbnormalTable, kOutOfMemory,  kListingMismatch, kCheckSummary,  kEntry,          kEntries,       kSummaryAbnormal,
    kOneField,      kBlankLine,    kTooManyEntries,  kNoEntries,     kReadError,      kDoesNotLoad,   kExtraFields,
    kZeroByte,      kUtf8Mark,     kUtf16Mark,       kUtf16Zeros,    kCommas,         kSemicolons,    kCrAlone,
    kNeverFound,    kAlwaysWith,   kNeverAlone,      kEarlyQuestion, kNoJournal,      kNoRollCall,    kHistoryLine,
    kRestoredFrom,  kReportHeader,
};

}  // namespace tolvank::text
