#pragma once

// The rules of a roll call, each named once: the keys the operator answers with, the
// limits of the search and the table, the files in the directory and the exit statuses.
// The roll call, the table check and the tests all take them from here.

#include <cstddef>
#include <string_view>

namespace tolvank {

// Keys, by their 8-bit codes.
constexpr char kQuitKey = '.';         // on an empty search text it asks whether to quit; no search text starts with it
constexpr char kQuitConfirmKey = ' ';  // the answer to the quit question that ends the roll call
constexpr char kEnterKey = '\r';       // empties the search text
constexpr char kPresentKey = '+';      // at the mark question: present; again at its "Already" question: confirmed
constexpr char kAbsentKey = '-';       // the same for absent
constexpr char kCancelKey = ' ';       // at the mark question: no mark
// The keys that answer the mark question with a mark, as a text to look for in an ID.
inline constexpr char kMarkKeyBytes[] = {kPresentKey, kAbsentKey, '\0'};
constexpr std::string_view kMarkKeys(kMarkKeyBytes, 2);

// The longest search text the operator can type: the next key empties it.
constexpr std::size_t kLongestSearch = 127;

// The entry count is a 16-bit number in the listing's world.
constexpr std::size_t kMaxEntries = 32767;

// A table is read as DOS text: a Ctrl-Z ends it.
constexpr char kCtrlZ = 0x1A;
// The byte order mark of UTF-8, which the loader leaves out at the very start of a table.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Files, in the current directory unless a path is given.
constexpr const char* kDefaultTable = "tolvank.tbl";
constexpr const char* kListingName = "tolvank.dat";
constexpr const char* kBackupName = "tolvank.bak";   // the listing of the roll call before
constexpr const char* kJournalName = "tolvank.log";  // every roll call's events, appended

// A listing of more bytes than this is none that a start judges or copies as a backup.
constexpr std::size_t kMostListingJudged = std::size_t{256} << 20;
// A table line longer than this, up to its first zero byte, makes the table abnormal, so
// that one endless line is given up on before it holds much memory.
constexpr std::size_t kLongestLine = std::size_t{4} << 20;

// Exit statuses, named for the code; text::kExitCases says when each is given, for
// --help and the manual page. A finished roll call ends with 1, not 0.
constexpr int kExitDone = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoTable = 3;      // the table or the export cannot be opened
constexpr int kExitFault = 4;        // the table is abnormal, or a file cannot be used or written
constexpr int kExitAnswered = 0;     // a command that only reads or prints, done
constexpr int kExitFindings = 1;     // --check with findings on a table that loads
constexpr int kExitImported = 0;     // --import: the table written, maybe with warnings
constexpr int kExitNotImported = 1;  // --import: errors in the export, no table written
constexpr int kExitNoListing = 3;    // a command that reads the listing finds none
constexpr int kExitNoJournal = 3;    // --history, --restore: no journal, or no such roll call in it

// --import: a file larger than this is no export of at most kMaxEntries people, and is
// refused before it is read into memory.
constexpr std::size_t kMaxExportBytes = std::size_t{256} * 1024 * 1024;

// --workbook is written by a program of its own, linked with libxlsxwriter, so that the
// program itself stays static and quick to start: `tolvank --workbook` runs it in its
// place, found only by these paths from the directory of the running executable (never
// by PATH): beside it, as the build leaves it, or in ../lib/tolvank/, as installed.
constexpr const char* kWorkbookWriter = "tolvank-workbook";
inline constexpr const char* kWorkbookWriterPlaces[] = {"", "../lib/tolvank/"};

}  // namespace tolvank
