#pragma once

// Every text the program prints, each defined once: the dialogue on standard output, the
// totals and messages on standard error, what --check, --help and --version print. The
// printf formats take exactly the arguments their comments name. kEveryText lists them
// all for the manual page, which must describe each one.

#include <array>
#include <cstddef>
#include <string_view>

#include "core/rules.hpp"

#include "core/rules.hpp"

namespace tolvank::text {

// Texts that name a rule's key or file are put together from the rule's own name, so
// that the rule changes in one place: kJoined<pieces...> is the pieces end to end,
// zero-ended, made at compile time; a piece is a text or a key.
namespace joining {

constexpr std::string_view piece_of(const char* const& text) {
    return text;
}

constexpr std::string_view piece_of(const char& key) {
    return {&key, 1};
}

template <const auto&... Pieces>
constexpr auto join() {
    std::array<char, (piece_of(Pieces).size() + ... + 1)> joined{};
    std::size_t at = 0;
    for (const std::string_view piece : {piece_of(Pieces)...}) {
        for (const char c : piece) {
            joined[at++] = c;
        }
    }
    return joined;
}

template <const auto&... Pieces>
inline constexpr auto kJoined = join<Pieces...>();

// The pieces of the texts below that are put together.
inline constexpr const char* kMarkQuestionStart = "(Present = ";
inline constexpr const char* kMarkQuestionMiddle = ", Absent = ";
inline constexpr const char* kMarkQuestionEnd = ", Cancel = SPC)\n";
inline constexpr const char* kAlreadyPresentStart = "\t---- Already [Present], really? (Y='";
inline constexpr const char* kAlreadyAbsentStart = "---- Already [Absent], really? (Y='";
inline constexpr const char* kAlreadyEnd = "')\n";
inline constexpr const char* kMarksInBackupStart = "Listing holds no mark, the backup does: mv %s ";
inline constexpr const char* kMarksInBackupEnd = ", then --resume; or see --history.\n";
inline constexpr const char* kKeysHintStart = "Type part of an ID; at one match: ";
inline constexpr const char* kKeysHintPresent = " present, ";
inline constexpr const char* kKeysHintAbsent = " absent. To end: ";
inline constexpr const char* kKeysHintEnd = " then space\n";
inline constexpr const char* kScanHintStart =
    "Scan or type a whole ID, then Enter: its person is marked present. To end: ";
inline constexpr const char* kManyNeverFoundStart =
    "%zu IDs of dots only, such as %s: a search text cannot start with '";
inline constexpr const char* kManyNeverFoundEnd = "', so they are never found";

}  // namespace joining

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
inline constexpr const char* kMarkQuestion =
    joining::kJoined<joining::kMarkQuestionStart, kPresentKey, joining::kMarkQuestionMiddle, kAbsentKey,
                     joining::kMarkQuestionEnd>.data();
inline constexpr const char* kAlreadyPresent =
    joining::kJoined<joining::kAlreadyPresentStart, kPresentKey, joining::kAlreadyEnd>.data();
inline constexpr const char* kAlreadyAbsent =
    joining::kJoined<joining::kAlreadyAbsentStart, kAbsentKey, joining::kAlreadyEnd>.data();
inline constexpr const char* kMarkedPresent = "\tPRESENTt: [%s]-[%s]\n";  // the ID, the name
inline constexpr const char* kMarkedAbsent = "\tABSENT: [%s]-[%s]\n";     // the ID, the name
inline constexpr const char* kCancelled = "--- Cancel ---\n";

// The scanner's mode (--scan), on the dialogue's stream: the prompt of a line on a terminal
// (no line end: the line grows after it), then what the whole line found.
inline constexpr const char* kScanPrompt = "Scan->";
inline constexpr const char* kScanAlreadyPresent =
    "\t---- Already [Present]: [%s]-[%s], marked at %s by desk %s\n";  // the ID, the name, the time, the desk
inline constexpr const char* kScanAlreadyPresentUntimed =
    "\t---- Already [Present]: [%s]-[%s]\n";  // the ID, the name; the journal has no time for it
inline constexpr const char* kScanNoSuchId = "\t---- No such ID: [%s]\n";  // the line as scanned
// ... after the start that a line longer than any ID kept, so that it reads as no ID's
inline constexpr const char* kScanCut = "...";
inline constexpr const char* kScanSeveralIds =
    "\t---- Several IDs are [%s] letter case aside: scan it as the table has it\n";  // the line as scanned

// The end of a roll call, on standard error.
inline constexpr const char* kTotalsStart = "\n";
inline constexpr const char* kPresentTotal = "Present: %d[persons]\n";  // count_present()
inline constexpr const char* kAbsentTotal = "Absent : %d[persons]\n";   // count_absent()

// Messages, on standard error.
inline constexpr const char* kUsage = "Usage: tolvank <filename>\n";
// Before the usage line, what is wrong with the command line: the word as typed, or
// what is missing.
inline constexpr const char* kUnknownOption = "No such option.(%s)\n";
inline constexpr const char* kMisplacedOption = "Option out of place.(%s)\n";
inline constexpr const char* kExtraWord = "One word too many.(%s)\n";
inline constexpr const char* kNoRestoreNumber = "Missing the roll call's number after --restore (see --history).\n";
inline constexpr const char* kNoExportName = "Missing the export after --import (- for standard input).\n";
inline constexpr const char* kNoNameColumn = "Missing a name column after the ID column.(%s)\n";  // the ID column
inline constexpr const char* kNoWalkIn = "Missing the ID and the name after --add.\n";
inline constexpr const char* kNoWalkInName = "Missing the name after the ID.(%s)\n";  // the ID
inline constexpr const char* kNoWorkbookName = "Missing the workbook's file name after --workbook (say class.xlsx).\n";
inline constexpr const char* kNoMergeJournal = "Missing the journal after --merge (another directory's tolvank.log).\n";
inline constexpr const char* kCannotOpen = "File can not open.(%s)\n";    // the file's name
inline constexpr const char* kCannotWrite = "File can not write.(%s)\n";  // the file's name
inline constexpr const char* kAbnormalTable = "Abnormal TBL file.\n";
inline constexpr const char* kOutOfMemory = "Can not allocate memory.\n";
inline constexpr const char* kListingMismatch = "Listing does not match the table.(%s)\n";  // the listing's name
// After "Listing does not match the table." when the journal tells why: the roll call's
// number; its entries and the table's.
inline constexpr const char* kTableChanged = "The table has changed since roll call %zu started.\n";
inline constexpr const char* kOtherEntryCount = "Roll call %zu was taken on %zu %s, the table has %zu.\n";
// ... with kEntry or kEntries for the roll call's entries.
// --resume of a listing without marks while the backup holds some: the backup's name.
inline constexpr const char* kMarksInBackup =
    joining::kJoined<joining::kMarksInBackupStart, kListingName, joining::kMarksInBackupEnd>.data();
// After "File can not open.(tolvank.dat)" when a start finds a roll call running.
inline constexpr const char* kRollCallRuns = "A roll call runs in this directory: tolvank --join joins it.\n";
// --join with no roll call running in the directory: the listing's name.
inline constexpr const char* kNothingToJoin = "No roll call runs here to join.(%s)\n";
// --join while a start holds the roll call alone: after a second of waiting, and when the
// start has not put its listing in place within the wait (the listing's name).
inline constexpr const char* kWaitingForStart = "A roll call is starting here: waiting for its listing.\n";
inline constexpr const char* kStillStarting = "A roll call is still starting here: --join once it has.(%s)\n";
// --join where the locks cannot be had or trusted: the journal's name, which holds them.
inline constexpr const char* kNoLocksToShare = "Desks can not share a roll call without locks here.(%s)\n";
// --status: after the totals.
inline constexpr const char* kDesksNow = "Desks  : %d\n";
// --status with no listing, or an empty one (a start that went no further): its name.
inline constexpr const char* kNoRollCallHere = "No roll call here.(%s)\n";
// --status on a file that is no whole listing of any table: its name.
inline constexpr const char* kNotAListing = "File is no listing of a roll call.(%s)\n";
// After each confirmation while the listing is behind: the listing's name.
inline constexpr const char* kMarkNotOnDisk = "Mark not yet on the disk.(%s)\n";
// After each confirmation whose journal line could not be written: the journal's name. The
// listing alone holds the mark then.
inline constexpr const char* kMarkNotOnRecord = "Mark not on record.(%s)\n";
// Once a run, when a desk finds the listing replaced or removed while it runs and puts it
// back from the journal: the listing's name.
inline constexpr const char* kListingPutBack =
    "The listing was replaced or removed: written again from the journal.(%s)\n";
// When another desk has held the marks for a second while this desk answers a question.
inline constexpr const char* kWaitingForDesk = "Another desk is marking: waiting for it (space gives up).\n";

// Hints, on standard error, one line each, only when it is a terminal (and standard
// input too for those about keys) and TOLVANK_HINTS is not 0.
inline constexpr const char* kKeysHint =
    joining::kJoined<joining::kKeysHintStart, kPresentKey, joining::kKeysHintPresent, kAbsentKey,
                     joining::kKeysHintAbsent, kQuitKey, joining::kKeysHintEnd>.data();
inline constexpr const char* kScanHint =
    joining::kJoined<joining::kScanHintStart, kQuitKey, joining::kKeysHintEnd>.data();
inline constexpr const char* kNoMatchHint = "No ID holds that, so nobody was marked: the search starts afresh.\n";
inline constexpr const char* kCheckHint = "To see why: tolvank --check %s\n";  // the table, as a shell word
inline constexpr const char* kHelpHint = "For the options: tolvank --help\n";
// A new roll call over a listing with marks, once it has started: the roll call set
// aside, its present, its number again and " TABLE" or ""; or, when the journal does not
// tell which roll call it is, its present, the backup's name twice and the listing's.
inline constexpr const char* kSetAsideHint =
    "Roll call %zu, %zu present, set aside; once this one ends, tolvank --restore %zu%s brings it back.\n";
inline constexpr const char* kSetAsideUnknownHint =
    "The listing before, %zu present, set aside as %s; once this one ends, mv %s %s, then --resume, brings it "
    "back.\n";
// A resume: the roll call that goes on, when it started, its present.
inline constexpr const char* kResumedHint = "Going on with roll call %zu, started %s, %zu present.\n";
// A restore, after the totals: the roll call restored, when it started, the roll call it is
// now, its present, and " TABLE" or "".
inline constexpr const char* kRestoredHint =
    "Roll call %zu, started %s, is back as roll call %zu, %zu present: tolvank --resume%s goes on with it.\n";
inline constexpr const char* kNoJournal = "No roll call recorded.(%s)\n";  // the journal's name

// --add, a walk-in: on standard output once added, the ID, the name, the entry's number
// and the roll call's; the refusals on standard error, each with what it names, nothing
// changed.
inline constexpr const char* kWalkInAdded = "Added: [%s]-[%s] as entry %zu of roll call %zu.\n";
inline constexpr const char* kWalkInSpaces =
    "An ID and a name are one word each, without whitespace: join the words with _.(%s)\n";  // the word
inline constexpr const char* kWalkInKnown = "The ID is in the table already, as [%s]-[%s] on line %zu.(%s)\n";
inline constexpr const char* kWalkInFull = "The table holds 32767 entries, the most there can be.(%s)\n";  // the table
// The table is not the roll call's that runs, or the latest one, which an addition goes on with.
inline constexpr const char* kWalkInOtherTable = "The table is not the one of roll call %zu.(%s)\n";
// A Ctrl-Z, a blank line at its end, a zero byte: the line would not load as the entry.
inline constexpr const char* kWalkInRules = "The table's rules would not read the line as that entry.(%s)\n";
// Before the findings the addition would add, one a line as --check prints them.
inline constexpr const char* kWalkInFindings = "The addition is refused: the table would have these findings.\n";
// While desks hold the marks or a start loads its table, said after a second; the journal's
// name when that lasts ten seconds.
inline constexpr const char* kWalkInWaits = "A desk is marking or a roll call is starting: the addition waits.\n";
inline constexpr const char* kWalkInGaveUp = "The roll call stayed busy for ten seconds, nothing added.(%s)\n";
inline constexpr const char* kNoRollCall = "No such roll call.(%s)\n";  // the number as typed

// --history, on standard output: one line per roll call, with its number, the times of its
// first and last lines, the table's name, the entries and kEntry or kEntries, the marks
// made and kMark or kMarks, the present and the absent at its last line, the desks, and
// kRestoredFrom and the number restored, or "".
inline constexpr const char* kHistoryLine =
    "%zu: %s to %s, %s, %zu %s, %zu %s made, present %zu, absent %zu; desks: %s%s\n";
inline constexpr const char* kMark = "mark";
inline constexpr const char* kMarks = "marks";
inline constexpr const char* kRestoredFrom = "; restored from roll call ";

// --report, on standard output after a UTF-8 byte order mark: the CSV header row.
inline constexpr const char* kReportHeader = "No.,ID,Name,Present,Marked at,Desk\r\n";
// --workbook, on standard error, when the writer of workbooks cannot be run: its path as
// installed beside the program.
inline constexpr const char* kNoWorkbookWriter = "Workbook writer can not run.(%s)\n";
// --workbook: the name of the workbook's one sheet.
inline constexpr const char* kWorkbookSheet = "Roll call";

// --merge JOURNAL: each conflict on standard output, a person marked present at one roll call
// and absent at another: the ID and the name, then the mark that holds, its time and desk,
// and the other mark, its time and desk (each kMergePresent or kMergeAbsent).
inline constexpr const char* kMergeConflict = "Conflict: [%s]-[%s] kept %s (%s, %s) over %s (%s, %s)\n";
inline constexpr const char* kMergePresent = "present";
inline constexpr const char* kMergeAbsent = "absent";
// Then the journal's name and what became of its lines: the marks taken in, those here
// already, those whose entry or ID is not the table's, and the damaged lines skipped; then
// the totals (kPresentTotal, kAbsentTotal). The marks with kMark or kMarks, the damaged
// lines with kLine or kLines.
inline constexpr const char* kMergeSummary =
    "Merged %s: %zu %s taken, %zu here already, %zu not of the table, %zu damaged %s skipped\n";
inline constexpr const char* kLine = "line";
inline constexpr const char* kLines = "lines";
// On standard error, nothing changed: the journal's latest roll call was taken on another
// table (the journal's name); the listing is of no roll call that the journal here records
// (the listing's name); after a second of waiting for a start or a desk's mark here, and
// when they have not let the merge in within ten seconds or an end signal came (the
// journal's name).
inline constexpr const char* kOtherTable = "Journal of another table: nothing merged.(%s)\n";
inline constexpr const char* kNoRecordHere = "No roll call recorded of this listing: nothing merged.(%s)\n";
inline constexpr const char* kMergeWaits = "The desks here are busy: the merge waits for them.\n";
inline constexpr const char* kMergeGivenUp = "The desks here did not let the merge in: nothing merged.(%s)\n";

// --version, on standard output.
inline constexpr const char* kVersion = "tolvank %s\n";  // the version

// --check, on standard output: each finding after "TABLE:LINE: " (or "TABLE: " for the
// table as a whole), then the summary line.
inline constexpr const char* kCheckSummary = "%s: %zu %s, %zu cannot be marked%s\n";
// ... with the table's name, the entries, kEntry or kEntries, the entries that cannot be
// marked, and kSummaryAbnormal or "".
inline constexpr const char* kEntry = "entry";
inline constexpr const char* kEntries = "entries";
inline constexpr const char* kSummaryAbnormal = ": the table is abnormal, and the roll call will not start";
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
inline constexpr const char* kThirdColumn =
    "a third column: \"%.*s\" is left out (a table has two columns, the ID and the name: take out the "
    "others)";  // what is left out
inline constexpr const char* kEmptyCell =
    "an empty cell: the roll call takes \"%.*s\" for the ID and \"%.*s\" for the name; fill the cell in, or take "
    "out the empty column";  // the ID and the name as loaded
inline constexpr const char* kHeaderRow =
    "a header row, it seems: \"%.*s\" is unlike the other IDs, and the roll call takes the line for a person; "
    "delete the line";  // the first ID
inline constexpr const char* kCtrlZInside =
    "a Ctrl-Z byte ends the table here, and the lines after it are never read: take it out";
inline constexpr const char* kZeroByte = "a zero byte: the rest of the line is ignored";
inline constexpr const char* kUtf8Mark =
    "a UTF-8 byte order mark starts the table: the roll call leaves it out of the first ID; better save the "
    "table without it";
inline constexpr const char* kUtf16Mark =
    "a UTF-16 byte order mark: the table is UTF-16 text, which does not load; make a table of it with tolvank --import";
inline constexpr const char* kUtf16Zeros =
    "zero bytes between the letters: the table looks like UTF-16 text, which does not load; make a table of it with "
    "tolvank --import";
inline constexpr const char* kCommas =
    "%zu of the %zu %s a comma: the table looks like comma-separated values; make a table of it with tolvank "
    "--import";  // the IDs with one, all the IDs
inline constexpr const char* kSemicolons =
    "%zu of the %zu %s a semicolon: the table looks like semicolon-separated values; make a table of it with "
    "tolvank --import";  // the IDs with one, all the IDs
// ... and, in both, kIdHolds for one ID with one, else kIdsHold.
inline constexpr const char* kIdHolds = "ID holds";
inline constexpr const char* kIdsHold = "IDs hold";
inline constexpr const char* kTabs =
    "%zu of the %zu %s three cells or more, or a quoted one, between tabs: the table looks like "
    "tab-separated values; make a table of it with tolvank --import";  // those lines, the lines with a field
// ... and kLineHolds for one line of one, kLinesHolds for one of more, else kLinesHold.
inline constexpr const char* kLineHolds = "line holds";
inline constexpr const char* kLinesHolds = "lines holds";
inline constexpr const char* kLinesHold = "lines hold";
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
// ... each of the three ending in its cure: the first that fits of
inline constexpr const char* kCureLeadingQuitKey =
    "; it starts with '%c', which no search text starts with, so only \"%.*s\" of it can be typed: start the ID "
    "with another byte";  // kQuitKey, the ID from its first other byte
inline constexpr const char* kCureNeverFound = "; give it a byte other than '%c'";  // kQuitKey
inline constexpr const char* kCureInsideNumbers = "; give every ID the same number of digits (01 for 1)";
inline constexpr const char* kCureInsideOthers = "; make no ID a part of another (IDs of one length never are)";
inline constexpr const char* kCureNeverAlone = "; make the IDs shorter, or unlike each other sooner";
inline constexpr const char* kSameId =
    "the same ID as line %zu, \"%.*s\": no search finds either alone; give every person an ID of their "
    "own";  // the other line, the ID
inline constexpr const char* kSameIdCase =
    "the same ID as line %zu, \"%.*s\", letter case aside: no search finds either alone; give every person an ID "
    "of their own";  // the other line, its ID
inline constexpr const char* kEarlyQuestion =
    "typed key by key, \"%.*s\" opens the question at \"%.*s\", and its key %zu, '%.*s', answers it: stop "
    "typing when the question shows, or use IDs without + and -";
// ... with the ID, the part typed when the question opens, the number of the answering
// key and that key.
inline constexpr const char* kControlInId = "control bytes in the ID \"%.*s\": %s; take them out of the table";
inline constexpr const char* kControlInName = "control bytes in the name \"%.*s\": %s; take them out of the table";
// ... with the field, shown visibly, and what the bytes would do:
inline constexpr const char* kControlEscape = "an escape sequence that a terminal acts on";
inline constexpr const char* kControlShift = "a character-set switch that garbles what a terminal shows after it";
inline constexpr const char* kControlOther = "control codes that a terminal acts on";

// A kind of finding found more than a few times, told as one: the count, then the first
// few examples, each one of the forms below, joined by kExampleSeparator; then
// kEveryOneOnRequest.
inline constexpr const char* kManyOneField =
    "%zu lines of one field only, such as %s: a line holds an ID and a name; the table is abnormal";
inline constexpr const char* kManyBlankLines =
    "%zu blank lines before an entry, such as %s: blank lines may only follow the last entry; the table is "
    "abnormal";
inline constexpr const char* kManyExtraFields =
    "%zu lines of more than two fields, such as %s: the rest of each is left out (a name is one word: join its "
    "words with _)";
inline constexpr const char* kManyThirdColumn =
    "%zu lines with a third column, such as %s: it is left out (a table has two columns, the ID and the name: "
    "take out the others)";
inline constexpr const char* kManyEmptyCells =
    "%zu lines with an empty cell, such as %s: the next cell takes its place; fill the cells in, or take out "
    "the empty column";
inline constexpr const char* kManyZeroBytes = "%zu lines with a zero byte, such as %s: the rest of each is ignored";
inline constexpr const char* kManyControls =
    "%zu IDs and names with control bytes, which a terminal acts on, such as %s: take them out of the table";
inline constexpr const char* kManySameIds =
    "%zu entries with the same ID as another line, such as %s: no search finds them alone; give every person an "
    "ID of their own";
inline constexpr const char* kManyInsideNumbers =
    "%zu IDs inside longer ones, such as %s: no search finds them alone; give every ID the same number of "
    "digits";
inline constexpr const char* kManyInsideOthers =
    "%zu IDs inside other IDs, such as %s: no search finds them alone; make no ID a part of another (IDs of one "
    "length never are)";
inline constexpr const char* kManyNeverAlone =
    "%zu IDs longer than a search text whose every text lies in other IDs too, such as %s: no search finds them "
    "alone; make them shorter";
inline constexpr const char* kManyNeverFound =
    joining::kJoined<joining::kManyNeverFoundStart, kQuitKey, joining::kManyNeverFoundEnd>.data();
inline constexpr const char* kManyEarlyQuestions =
    "%zu IDs that open the question before they are typed in full, such as %s: a later + or - of theirs answers "
    "it; stop typing when the question shows, or use IDs without + and -";
inline constexpr const char* kExampleField = "\"%.*s\" (line %zu)";  // the field, its line
inline constexpr const char* kExampleLine = "line %zu";
inline constexpr const char* kExampleInside =
    "\"%.*s\" (line %zu) in \"%.*s\" (line %zu)";  // the ID, its line, the other ID, its line
inline constexpr const char* kExampleSameId = "\"%.*s\" (lines %zu and %zu)";    // the ID, its line, the other's
inline constexpr const char* kExampleEarly = "\"%.*s\" (line %zu) at \"%.*s\"";  // the ID, its line, the part typed
inline constexpr const char* kExampleSeparator = ", ";
inline constexpr const char* kEveryOneOnRequest = " (--check --all lists every one)";

// --import, on standard error: each finding after "EXPORT:ROW: " (or "EXPORT: " for the
// export as a whole), a warning's after kImportWarning and a note's after kImportNote;
// then kImportWritten or kImportRefused.
inline constexpr const char* kImportRow = "%s:%zu: %s%s\n";  // the export's name, the row, the word, the text
inline constexpr const char* kImportWhole = "%s: %s%s\n";    // the export's name, the word, the text
inline constexpr const char* kImportWarning = "warning: ";
inline constexpr const char* kImportNote = "note: ";
inline constexpr const char* kImportWritten = "%s: %zu %s written, %s, %s\n";
// ... with the export's name, the entries, kEntry or kEntries, kImportHeaderRow and the
// chosen columns' headings or kImportNoHeaderRow, and kImportCommas, kImportSemicolons or
// kImportTabs.
inline constexpr const char* kImportHeaderRow = "after the header row ";  // then its headings, as kImportHeading
inline constexpr const char* kImportHeading = "\"%s\"";                   // a heading, the next after kImportAnd
inline constexpr const char* kImportAnd = ", ";
inline constexpr const char* kImportNoHeaderRow = "no header row";
inline constexpr const char* kImportCommas = "comma-separated";
inline constexpr const char* kImportSemicolons = "semicolon-separated";
inline constexpr const char* kImportTabs = "tab-separated";
inline constexpr const char* kImportRefused = "%s: %zu %s, no table written\n";
// ... with the export's name, the errors, and kImportError or kImportErrors.
inline constexpr const char* kImportError = "error";
inline constexpr const char* kImportErrors = "errors";
inline constexpr const char* kStandardOutput = "standard output";  // the name kCannotWrite gives it
// Findings of the export as a whole.
inline constexpr const char* kImportEmpty = "the export is empty: save the spreadsheet again as CSV";
inline constexpr const char* kImportWorkbook =
    "a workbook (%s), not a CSV export of one: save it as CSV first, for example with soffice --headless "
    "--convert-to csv %s, and import the .csv file";  // kImportZipWorkbook or kImportOleWorkbook, the export's path
inline constexpr const char* kImportWorkbookOnInput = "WORKBOOK";  // the path in its command, when on standard input
inline constexpr const char* kImportZipWorkbook = ".xlsx or .ods";
inline constexpr const char* kImportOleWorkbook = ".xls";
inline constexpr const char* kImportUtf16Unmarked =
    "no byte order mark, but zero bytes where UTF-16 %s has them: read as such";  // kImportLittleEndian or ...
inline constexpr const char* kImportLittleEndian = "little-endian";
inline constexpr const char* kImportBigEndian = "big-endian";
inline constexpr const char* kImportTooBig =
    "larger than %zu bytes, more than an export of %zu people can be: is it the right file?";
// ... with kMaxExportBytes and kMaxEntries.
inline constexpr const char* kImportOneColumn =
    "no comma, semicolon or tab between cells: a table needs an ID and a name, two columns of the export";
inline constexpr const char* kImportNoConverter =
    "the C library cannot convert from %s (iconv): save the export as UTF-8";  // the character set
inline constexpr const char* kImportNoPeople = "no one in the export: no row holds an ID and a name";
inline constexpr const char* kImportNoColumnNumber =
    "no column %s: the widest row has %zu cells, numbered from 1";  // the column as typed, the cells
// Errors of a row: the import fails, and no table is written.
inline constexpr const char* kImportNotUtf8 =
    "the byte 0x%02X is not UTF-8, which the byte order mark promises: save the export again as UTF-8";
inline constexpr const char* kImportNotWindows1252 =
    "the byte 0x%02X is neither UTF-8 nor Windows-1252: save the export again as UTF-8";  // the byte
inline constexpr const char* kImportOddLength =
    "the UTF-16 text stops in the middle of a character: the file is cut short; save the export again";
inline constexpr const char* kImportNotUtf16 =
    "half of a UTF-16 surrogate pair alone: this is no UTF-16 text; save the export again";
inline constexpr const char* kImportStrayQuote =
    "a double quote where a cell neither opens nor closes: put the whole cell in double quotes and double "
    "each quote inside it (\"\"); the rows after it are not read";
inline constexpr const char* kImportOpenQuote =
    "a double quote opens a cell that never closes, so the rest of the export is in it: close the quote, or "
    "double it (\"\")";
inline constexpr const char* kImportMoreCells =
    "%zu cells where %s %zu: a separator inside a cell that is not in double quotes? put that cell in "
    "double quotes";  // the row's cells, kImportTheHeader or kImportMostRows, their cells
inline constexpr const char* kImportTheHeader = "the header row has";
inline constexpr const char* kImportMostRows = "most rows have";
inline constexpr const char* kImportNoId = "no ID for \"%s\": give the row an ID, or delete the row";       // the name
inline constexpr const char* kImportNoName = "no name for \"%s\": give the row a name, or delete the row";  // the ID
inline constexpr const char* kImportNoIdNoName =
    "no ID and no name, though other cells are filled: fill them in, or delete the row";
inline constexpr const char* kImportSameId =
    "\"%s\": the same ID as row %zu: give everyone an ID of their own";  // the ID, the other row
inline constexpr const char* kImportTooMany =
    "person %zu: a table holds at most %zu; split the export";  // kMaxEntries + 1, kMaxEntries
inline constexpr const char* kImportTooManyRows =
    "rows go on past row %zu, more than a table of %zu people comes from: split the export";  // the rows kept,
                                                                                              // kMaxEntries
inline constexpr const char* kImportScientific =
    "IDs in scientific notation: %zu, the first \"%s\": the spreadsheet took the IDs for numbers and rounded "
    "them; format the column as text, and export again";  // how many, the first such ID
inline constexpr const char* kImportLongLine =
    "the ID and the name make a line of %zu bytes, more than the %zu a table's line may hold: shorten the "
    "cells";  // the line's bytes, kLongestLine
inline constexpr const char* kImportZeroByte =
    "a zero byte in the ID or the name, which a table cannot hold: delete it";
inline constexpr const char* kImportCtrlZ =
    "a Ctrl-Z in the ID or the name, which would end the table there: delete it";
inline constexpr const char* kImportNoColumn =
    "no column \"%s\" in the header row: name a column as the header row spells it, or give its number (1 for "
    "the first)";  // the column as typed
// Warnings of a row: the table is written.
inline constexpr const char* kImportEmptyRow = "an empty row, left out";
inline constexpr const char* kImportLostLetters =
    "rows with ? where letters stood: %zu, the first \"%s\": the export lost letters that Windows-1252 cannot "
    "hold; save it as UTF-8";  // how many rows, the first such name or ID
inline constexpr const char* kImportControl =
    "a control character in the ID or the name, which a terminal acts on: \"%s\" (shown as cat -v shows it); "
    "delete it in the spreadsheet";  // the ID or the name that holds it, as visible() shows it
inline constexpr const char* kImportManyLines =
    "a cell of several lines that holds a separator: two rows joined by a stray double quote? it reads \"%s\"";
// ... with the ID, the other ID, its row:
inline constexpr const char* kImportAlwaysWith =
    "\"%.*s\" can never be the only match: every text that finds it also finds \"%.*s\" on row %zu; make every ID "
    "the same length (pad numbers with zeros: 01 for 1, as tolvank --import --pad does)";
inline constexpr const char* kImportNeverAlone =
    "\"%.*s\" can never be the only match: every text of up to %zu bytes that finds it also finds another ID, "
    "such as \"%.*s\" on row %zu; make the IDs shorter";  // the ID, kLongestSearch, the other ID, its row
inline constexpr const char* kImportNeverFound =
    "\"%.*s\" can never be found: a search text cannot start with '%c'; give the row another ID";  // the ID, kQuitKey
inline constexpr const char* kImportEarlyQuestion =
    "typed key by key, \"%s\" opens the question at \"%s\", and its key %zu, '%c', answers it: use IDs without "
    "+ and -, or stop typing when the question shows";
// ... with the ID, the part typed when the question opens, the answering key's number and the key.
inline constexpr const char* kImportTitle =
    "\"%s\" looks like a title, not a person: left out; if it is someone, fill in the row's cells as the others "
    "are";  // the words of the row's first cell
// A note of a row.
inline constexpr const char* kImportAboveHeader =
    "\"%s\" above the header row, row %zu: taken for a title, left out";  // the row's first cell, the header's row
inline constexpr const char* kImportWindows1252 =
    "not UTF-8 (the byte 0x%02X first, here): read as Windows-1252; if the names look wrong, save the export "
    "as UTF-8";  // the byte

// --help, on standard output.
inline constexpr const char* kHelp =
    "Usage: tolvank [--resume | --join | --report | --absent] [--] [table]\n"
    "       tolvank [--resume | --join] --scan [--] [table]\n"
    "       tolvank --check [--all] [--] [table]\n"
    "       tolvank --restore N [--] [table]\n"
    "       tolvank --workbook XLSX [--] [table]\n"
    "       tolvank --merge JOURNAL [--] [table]\n"
    "       tolvank --import [--pad] EXPORT [ID-COLUMN NAME-COLUMN...]\n"
    "       tolvank --add ID NAME [--] [table]\n"
    "       tolvank --status | --history | --help | --version\n"
    "Takes a roll call from a table of IDs and names, one person a line (default\n"
    "tolvank.tbl), and keeps the attendance listing in tolvank.dat.\n"
    "\n"
    "  --resume    go on with the roll call recorded in tolvank.dat (a listing of\n"
    "              this table)\n"
    "  --join      another desk on the roll call running here: every desk sees\n"
    "              every mark at once\n"
    "  --scan      for a card or barcode scanner: each line of keys ended by Enter\n"
    "              is a whole ID (letter case aside), marked present at once\n"
    "  --status    the totals of the roll call here now, and the desks on it\n"
    "  --check     list every problem of the table with its line; touch no file\n"
    "  --all       after --check: every finding on its own line, none told in brief\n"
    "  --history   list the roll calls of this directory, numbered, from tolvank.log\n"
    "  --restore N make roll call N's listing tolvank.dat again (the table must be\n"
    "              the one it was taken on); then --resume goes on with it\n"
    "  --report    write the listing as CSV, with the time and desk of each mark\n"
    "  --workbook  write the same as an .xlsx workbook to XLSX: IDs and names as\n"
    "              text, times as dates; written beside it, then renamed\n"
    "  --merge     fold the roll call of another directory's journal, taken on this\n"
    "              table, into the one here; of a person's marks the latest holds\n"
    "  --absent    print the entries that tolvank.dat has not marked present, as a\n"
    "              table for the latecomers' roll call; touch no file\n"
    "  --import    make a table of a spreadsheet's CSV export, on standard output;\n"
    "              columns by number or heading (default 1 and 2), name columns\n"
    "              joined with _; every problem on standard error with its row;\n"
    "              EXPORT - is standard input\n"
    "  --pad       after --import: pad IDs of digits alone with zeros to one length\n"
    "  --add       add a walk-in to the roll call here, running or not: to the\n"
    "              table, the listing and the journal; every desk sees it\n"
    "  --help, -h  show this summary\n"
    "  --version   show the version\n"
    "  --          the next argument is the table, even when it starts with -\n"
    "Any other word that starts with - is a wrong command line, named before the\n"
    "usage line, and touches no file.\n"
    "\n"
    "To quit: . on an empty search, then space. Ctrl-C and y do not quit.\n"
    "Enter empties a pending search.\n"
    "\n"
    "On a terminal, control bytes of IDs, names and the search text show as cat -v\n"
    "shows them, and the matched part of each ID is in reverse video (not with\n"
    "NO_COLOR set, or TERM unset or dumb); so do raw C1 bytes and bidirectional\n"
    "controls, and what every command prints of a table, an export, the journal or\n"
    "the command line. Files and pipes get the bytes as they are.\n"
    "When standard error is a terminal, one-line hints show there (none with\n"
    "TOLVANK_HINTS=0): how to search, mark and end, at the start; that nobody was\n"
    "marked, after a search that found nobody; the --check command, after Abnormal\n"
    "TBL file.; --help, after the usage line; at a start, the roll call it set aside\n"
    "and the --restore that brings it back, or the roll call that goes on.\n"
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
    "               roll call, never half-written; one roll call at a time in a\n"
    "               directory, with any number of desks\n"
    "  tolvank.bak  the listing before it, replaced only by one worth as much\n"
    "  tolvank.log  the journal: every start, confirmed mark and end of every roll\n"
    "               call here, appended; a desk is named by TOLVANK_DESK, else by its\n"
    "               terminal\n"
    "\n"
    "Exit status:\n";  // then kExitCases, one status a line

// An exit status and when the program ends with it.
struct ExitCase {
    int status;
    const char* when;  // one line of --help, wrapped; one paragraph of the manual's EXIT STATUS
};

// Every way the program can end, for --help (after kHelp) and the manual page, whose EXIT
// STATUS section holds exactly these, in this order.
inline constexpr std::array kExitCases = {
    ExitCase{kExitDone, "the roll call ended: quit, the keys ran out, or a signal ended it; a normal end is 1, not 0"},
    ExitCase{kExitAnswered, "--help, --version, --status, --history, --report, --absent, a restore that succeeded"},
    ExitCase{kExitAnswered, "--check: the table has no findings"},
    ExitCase{kExitAnswered, "--workbook: the workbook written to XLSX"},
    ExitCase{kExitAnswered, "--merge: the journal merged, or found merged already"},
    ExitCase{kExitImported, "--import: the table written to standard output, maybe with warnings"},
    ExitCase{kExitFindings, "--check: the table loads, with findings"},
    ExitCase{kExitNotImported, "--import: errors in the export; no table written"},
    ExitCase{kExitUsage,
             "a wrong command line: more than one table, an option after the table, a word that "
             "starts with - and is no option, or an option without its argument"},
    ExitCase{kExitNoTable, "the table or the export cannot be opened: missing, unreadable, or a directory"},
    ExitCase{kExitNoListing,
             "--absent, --report: no tolvank.dat; --status: no roll call here, no tolvank.dat or an "
             "empty one"},
    ExitCase{kExitNoJournal, "--history, --restore: no tolvank.log; --restore N: no roll call N in it"},
    ExitCase{kExitNoListing, "--workbook: no tolvank.dat"},
    ExitCase{kExitNoJournal, "--merge JOURNAL: JOURNAL cannot be read or records no roll call"},
    ExitCase{kExitFault,
             "the table is abnormal, or it, the export or the check's index of the IDs does not fit in "
             "memory"},
    ExitCase{kExitFault,
             "tolvank.dat, tolvank.bak or tolvank.log cannot be opened or may not be used (another's "
             "file in a shared directory, a FIFO, a link that leads nowhere), or is the table; "
             "tolvank.log is the listing, the backup or a device"},
    ExitCase{kExitFault, "a start, --resume or --restore while a roll call runs in the directory"},
    ExitCase{kExitFault, "the listing before cannot be backed up; nothing was emptied"},
    ExitCase{kExitFault, "--resume of a listing without marks while the backup holds some"},
    ExitCase{kExitFault,
             "--resume, --report, --absent: tolvank.dat is no listing of the table; --resume, --restore: "
             "the table is not the roll call's, or has changed since it started; --status: tolvank.dat "
             "is no listing of any table"},
    ExitCase{kExitFault, "writing the listing or the journal failed at some moment"},
    ExitCase{kExitFault,
             "--merge: the journal's roll call is of another table, tolvank.dat is no listing of the table "
             "or of no roll call in tolvank.log, or the desks here did not let the merge in within ten "
             "seconds; nothing merged"},
    ExitCase{kExitFault,
             "--join: no roll call runs, the locks cannot be had or trusted, or the start has not put "
             "its listing in place within ten seconds"},
    ExitCase{kExitFault,
             "standard output cannot be written: --help, --version, --check, --status, --history, "
             "--report, --absent, --import"},
    ExitCase{kExitFault,
             "--workbook: tolvank.dat is no listing of the table; XLSX cannot be written (nothing of it is left, "
             "no XLSX.new either) or is the table, tolvank.dat, tolvank.bak or tolvank.log; tolvank-workbook "
             "cannot be run"},
    ExitCase{kExitAnswered, "--add: the walk-in added to the table, the listing and the journal"},
    ExitCase{kExitFault,
             "--add refused, nothing changed: whitespace in the ID or the name, the ID in the table already, "
             "a full table, findings it would add, a table not the roll call's, the roll call busy for ten "
             "seconds; or a write failed, undone"},
};

// What the manual page's DIAGNOSTICS section describes: every text above but the help,
// and the line end and the examples' separator, which say nothing of their own.
// clang-format off
inline constexpr std::array kEveryText = {
    kInputPrompt,   kQuitQuestion,    kBufferReset,     kSearchOpen,    kSearchClose,    kMatchOpen,     kMatchMiddle,
    kMatchBetween,  kMatchPresent,    kMatchAbsent,     kMarkQuestion,  kAlreadyPresent, kAlreadyAbsent, kMarkedPresent,
    kMarkedAbsent,  kCancelled,       kPresentTotal,    kAbsentTotal,   kUsage,          kCannotOpen,    kCannotWrite,
    kAbnormalTable, kOutOfMemory,     kListingMismatch, kMarksInBackup, kMarkNotOnDisk,  kCheckSummary,  kEntry,
    kEntries,       kSummaryAbnormal, kOneField,        kBlankLine,     kTooManyEntries, kNoEntries,     kReadError,
    kDoesNotLoad,   kExtraFields,     kZeroByte,        kUtf8Mark,      kUtf16Mark,      kUtf16Zeros,    kCommas,
    kSemicolons,    kIdHolds,         kIdsHold,         kLineHolds,       kLinesHolds,      kLinesHold,         kCrAlone,         kNeverFound,      kAlwaysWith,    kNeverAlone,     kEarlyQuestion,
    kCureLeadingQuitKey, kCureNeverFound, kCureInsideNumbers, kCureInsideOthers, kCureNeverAlone,
    kTabs,
    // several desks
    kRollCallRuns, kNothingToJoin, kNoLocksToShare, kDesksNow, kNoRollCallHere, kNotAListing, kMarkNotOnRecord, kTableChanged, kOtherEntryCount, kListingPutBack,
    kWaitingForDesk, kWaitingForStart, kStillStarting,
    // a wrong command line
    kUnknownOption, kMisplacedOption, kExtraWord, kNoRestoreNumber, kNoExportName, kNoNameColumn, kNoWalkIn, kNoWalkInName, kNoMergeJournal, kNoWorkbookName,
    // --import
    kImportRow, kImportWhole, kImportWarning, kImportNote, kImportWritten, kImportHeaderRow, kImportHeading,
    kImportAnd, kImportNoHeaderRow,
    kImportCommas, kImportSemicolons, kImportTabs, kImportRefused, kImportError, kImportErrors, kStandardOutput,
    kImportEmpty, kImportTooBig, kImportOneColumn, kImportNoConverter, kImportNoPeople, kImportNoColumnNumber,
    kImportNotUtf8, kImportNotWindows1252, kImportOddLength, kImportNotUtf16, kImportStrayQuote, kImportOpenQuote,
    kImportMoreCells, kImportTheHeader, kImportMostRows, kImportNoId, kImportNoName, kImportNoIdNoName,
    kImportSameId, kImportTooMany, kImportZeroByte, kImportCtrlZ, kImportNoColumn, kImportEmptyRow,
    kImportManyLines, kImportAlwaysWith, kImportNeverAlone, kImportNeverFound, kImportEarlyQuestion,
    kImportWindows1252,
    kImportTitle, kImportAboveHeader, kImportTooManyRows, kImportLongLine, kImportControl,
    kImportWorkbook, kImportWorkbookOnInput, kImportZipWorkbook, kImportOleWorkbook, kImportUtf16Unmarked, kImportLittleEndian,
    kImportBigEndian, kImportScientific, kImportLostLetters,
    // hints on a terminal
    kKeysHint, kNoMatchHint, kCheckHint, kHelpHint, kSetAsideHint, kSetAsideUnknownHint, kResumedHint, kRestoredHint,
    // --scan
    kScanPrompt, kScanAlreadyPresent, kScanAlreadyPresentUntimed, kScanNoSuchId, kScanCut, kScanSeveralIds, kScanHint,
    // --check
    kThirdColumn, kEmptyCell, kHeaderRow, kCtrlZInside, kSameId, kSameIdCase, kControlInId, kControlInName,
    kControlEscape, kControlShift, kControlOther, kManyOneField, kManyBlankLines, kManyExtraFields, kManyThirdColumn,
    kManyEmptyCells, kManyZeroBytes, kManyControls, kManySameIds, kManyInsideNumbers, kManyInsideOthers,
    kManyNeverAlone, kManyNeverFound, kManyEarlyQuestions, kExampleField, kExampleLine, kExampleInside,
    kExampleSameId, kExampleEarly, kEveryOneOnRequest,
    // the journal
    kNoJournal, kNoRollCall, kHistoryLine, kMark, kMarks, kRestoredFrom, kReportHeader,
    // --workbook
    kNoWorkbookWriter,
    // --merge
    kMergeConflict, kMergePresent, kMergeAbsent, kMergeSummary, kLine, kLines, kOtherTable, kNoRecordHere, kMergeWaits, kMergeGivenUp,
    // --add
    kWalkInAdded, kWalkInSpaces, kWalkInKnown, kWalkInFull, kWalkInOtherTable, kWalkInRules, kWalkInFindings,
    kWalkInWaits, kWalkInGaveUp,
};
// clang-format on

}  // namespace tolvank::text
