// Starting again: the listing before is kept as tolvank.bak, a killed roll call is
// resumed, one roll call runs in a directory, and the options that touch no file. Each
// case runs the built program in a scratch directory and compares every file's bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>

#include "program_support.hpp"

namespace tolvank {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::files_in;
using testing::listing_of;
using testing::Program;
using testing::run_program;
using testing::ScratchDir;
using testing::totals;

// Three people in the table's order: 3A01 Anna, 3A02 Bjorn, 3B01 Cecilia. The strings given to
// listing_of hold one digit for each of them in this order, 1 for present, so "101" is the listing
// with Bjorn absent.
constexpr const char* kTable = testing::kThreeEntries;
// The same three people and a fourth, so that a sound listing of kTable ends one line too early
// for it.
constexpr const char* kOtherTable = "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n3B02 David\n";
// What the keys ". " bring out when no search is open: the prompt, then the question that the full
// stop raises and the space answers with yes. Cases that only need a roll call to start and end
// use it as their whole output.
constexpr const char* kQuit = "Input->\nQuit? (Y=SPC)\n";
constexpr const char* kNoTable = "File can not open.(class.tbl)\n";
// Two refusals share this line: a listing that is the table itself under another name, and a
// directory where a roll call already runs. In the second, a further line about --join follows it.
constexpr const char* kBusy = "File can not open.(tolvank.dat)\n";
constexpr const char* kNoMatch = "Listing does not match the table.(tolvank.dat)\n";

// The journal of a roll call on kTable, under `table_name`, that marks no one.
std::string quiet_journal(const std::string& table_name) {
    // With no journal there before, the roll call gets number 1. The end line gives that number,
    // then the present and the absent: 0 and 3 here, the same counts as totals(0, 3) on standard
    // error.
    return testing::journal_of({testing::start_line({.table_name = table_name}), testing::end_line(1, 0, 3)});
}

// One run of the program and all it must leave behind. The cases use designated initializers,
// which have to follow the order of declaration, so moving a field breaks them. A field left out
// keeps its empty value and is still an expectation: no .out means that nothing may be printed. In
// files_after a directory appears as "<directory>" and a symbolic link as "-> " and its target.
struct Start {
    const char* what = "";
    std::map<std::string, std::string> files{};       // written into the directory first
    std::vector<std::string> directories{};           // made there too
    std::map<std::string, std::string> symlinks{};    // name -> target, made after the files
    std::map<std::string, std::string> hard_links{};  // name -> existing file
    std::vector<std::string> args{};
    std::string keys{};
    // In these cases 1 is the ordinary end of a roll call, 0 the end of --version, 2 a usage
    // error, 3 a table that can not be opened, and 4 an abnormal table or a listing or backup that
    // is refused.
    int status = 0;
    std::string out{};
    std::string err{};
    std::map<std::string, std::string> files_after{};
};

// Runs the case as every other run of the program is checked.
void check(const Start& c) {
    // The fields are handed over by name, so one added to Start has to be added here too, or the
    // cases that set it would pass without its being checked.
    testing::check_run({.what = c.what,
                        .files = c.files,
                        .directories = c.directories,
                        .symlinks = c.symlinks,
                        .hard_links = c.hard_links,
                        .args = c.args,
                        .keys = c.keys,
                        .status = c.status,
                        .out = c.out,
                        .err = c.err,
                        .files_after = c.files_after});
}

TEST(Start, KeepsTheListingBeforeAsTheBackup) {
    // Anna and Cecilia present. No run below ends with these marks, so these bytes in tolvank.bak
    // can only come from the listing that was there before the start.
    const std::string before = listing_of("101");
    // The output for the keys "b+. ": the search for b finds Cecilia, whose mark is still 0, the
    // plus sign sets it, and the rest quits. The s suffix makes the first literal a std::string,
    // so that + can join the pieces.
    const std::string cecilia = "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + testing::kDialoguePrompt +
                                "\tPRESENTt: [3B01]-[Cecilia]\n" + kQuit;
    // Together the cases fix the order of a start: the table is read first, then the backup is
    // made, and only then are the listing emptied and the journal written. A failure at one step
    // must leave the files of the later steps alone, which is why the refused cases expect no
    // tolvank.log or the old one. In the first case mark_line(1, 2, "3B01", 0, 1) is roll call 1,
    // the entry numbered 2 counting from 0, and its mark going from 0 to 1.
    const Start cases[] = {
        {.what = "a normal run",
         .files = {{"class.tbl", kTable}, {"tolvank.dat", before}},
         .args = {"class.tbl"},
         .keys = "b+. ",
         .status = 1,
         .out = cecilia,
         .err = totals(1, 2),
         .files_after = {{"class.tbl", kTable},
                         {"tolvank.dat", listing_of("001")},
                         {"tolvank.bak", before},
                         {"tolvank.log",
                          testing::journal_of({testing::start_line({.table_name = "class.tbl"}),
                                               testing::mark_line(1, 2, "3B01", 0, 1), testing::end_line(1, 1, 2)})}}},
        {.what = "a missing table changes nothing: the listing stays, no backup is made",
         .files = {{"tolvank.dat", before}},
         .args = {"class.tbl"},
         .status = 3,
         .err = kNoTable,
         .files_after = {{"tolvank.dat", before}}},
        {.what = "a missing table where there is no listing leaves none",
         .args = {"class.tbl"},
         .status = 3,
         .err = kNoTable,
         .files_after = {}},
        {.what = "a table that is a directory changes nothing either",
         .files = {{"tolvank.dat", before}, {"tolvank.bak", "older"}},
         .directories = {"class.tbl"},
         .args = {"class.tbl"},
         .status = 3,
         .err = kNoTable,
         .files_after = {{"class.tbl", "<directory>"}, {"tolvank.dat", before}, {"tolvank.bak", "older"}}},
        {.what = "an abnormal table leaves the listing, the backup and the journal as they were",
         .files = {{"class.tbl", "lonely\n"},
                   {"tolvank.dat", before},
                   {"tolvank.bak", "older"},
                   {"tolvank.log", "earlier lines\n"}},
         .args = {"class.tbl"},
         .status = 4,
         .err = "Abnormal TBL file.\n",
         .files_after = {{"class.tbl", "lonely\n"},
                         {"tolvank.dat", before},
                         {"tolvank.bak", "older"},
                         {"tolvank.log", "earlier lines\n"}}},
        {.what = "an older backup is replaced",
         .files = {{"class.tbl", kTable}, {"tolvank.dat", before}, {"tolvank.bak", "older"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"class.tbl", kTable},
                         {"tolvank.dat", listing_of("000")},
                         {"tolvank.bak", before},
                         {"tolvank.log", quiet_journal("class.tbl")}}},
        {.what = "an empty listing makes no backup; the older one stays",
         .files = {{"class.tbl", kTable}, {"tolvank.dat", ""}, {"tolvank.bak", "older"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"class.tbl", kTable},
                         {"tolvank.dat", listing_of("000")},
                         {"tolvank.bak", "older"},
                         {"tolvank.log", quiet_journal("class.tbl")}}},
        {.what = "a backup that cannot be made empties nothing",
         .files = {{"class.tbl", kTable}, {"tolvank.dat", before}},
         .directories = {"tolvank.bak"},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 4,
         .err = "File can not write.(tolvank.bak)\n",
         .files_after = {{"class.tbl", kTable}, {"tolvank.dat", before}, {"tolvank.bak", "<directory>"}}},
        {.what = "usage errors touch nothing",
         .files = {{"tolvank.dat", before}},
         .args = {"a", "b"},
         .status = 2,
         .err = "One word too many.(b)\nUsage: tolvank <filename>\n",
         .files_after = {{"tolvank.dat", before}}},
    };
    for (const Start& c : cases) {
        check(c);
    }
}

// A start has to tell what tolvank.dat leads to before it copies or empties anything: another
// regular file, a device, or the table itself, which emptying the listing would destroy.
TEST(Start, ListingThroughALink) {
    const std::string before = listing_of("011");
    // The backup must hold the bytes of real.dat and not be a second link to it, since real.dat is
    // then overwritten with the new listing. Every write to /dev/full fails for want of space,
    // which makes the backup fail after it was opened. A hard link has no target to look at, so
    // that case passes only if the program compares the files themselves and not their names.
    const Start cases[] = {
        {.what = "a link to a listing: its bytes are copied, the link kept and its file used",
         .files = {{"class.tbl", kTable}, {"real.dat", before}},
         .symlinks = {{"tolvank.dat", "real.dat"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"class.tbl", kTable},
                         {"real.dat", listing_of("000")},
                         {"tolvank.dat", "-> real.dat"},
                         {"tolvank.bak", before},
                         {"tolvank.log", quiet_journal("class.tbl")}}},
        {.what = "a full disk under the backup leaves the listing as it was",
         .files = {{"class.tbl", kTable}, {"real.dat", before}},
         .symlinks = {{"tolvank.dat", "real.dat"}, {"tolvank.bak", "/dev/full"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 4,
         .err = "File can not write.(tolvank.bak)\n",
         .files_after = {{"class.tbl", kTable},
                         {"real.dat", before},
                         {"tolvank.dat", "-> real.dat"},
                         {"tolvank.bak", "-> /dev/full"}}},
        {.what = "a link to a device is used without a backup",
         .files = {{"class.tbl", kTable}},
         .symlinks = {{"tolvank.dat", "/dev/null"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"class.tbl", kTable},
                         {"tolvank.dat", "-> /dev/null"},
                         {"tolvank.log", quiet_journal("class.tbl")}}},
        {.what = "a symbolic link to the table is refused before either is touched",
         .files = {{"class.tbl", kTable}},
         .symlinks = {{"tolvank.dat", "class.tbl"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 4,
         .err = kBusy,
         .files_after = {{"class.tbl", kTable}, {"tolvank.dat", "-> class.tbl"}}},
        {.what = "a hard link to the table is refused too",
         .files = {{"class.tbl", kTable}},
         .hard_links = {{"tolvank.dat", "class.tbl"}},
         .args = {"class.tbl"},
         .keys = ". ",
         .status = 4,
         .err = kBusy,
         .files_after = {{"class.tbl", kTable}, {"tolvank.dat", kTable}}},
    };
    for (const Start& c : cases) {
        check(c);
    }
}

TEST(Start, OptionsThatTouchNoFile) {
    const std::string before = listing_of("100");
    // The table's name begins with a dash on purpose: "-class.tbl" without a "--" before it has to
    // be refused as an option although a file of that name exists. The word named in the error is
    // the first one that is wrong, so "-class.tbl --help" complains of -class.tbl, and "--
    // -class.tbl --help" of --help.
    const std::map<std::string, std::string> untouched = {{"tolvank.dat", before}, {"-class.tbl", kTable}};
    // A usage error names the word that makes it one, before the usage line.
    const Start cases[] = {
        {.what = "--version", .args = {"--version"}, .status = 0, .out = "tolvank " TOLVANK_VERSION "\n"},
        {.what = "--help with an option",
         .args = {"--help", "--version"},
         .status = 2,
         .err = "One word too many.(--version)\n"},
        {.what = "--help with a table",
         .args = {"--help", "class.tbl"},
         .status = 2,
         .err = "One word too many.(class.tbl)\n"},
        {.what = "two tables after --", .args = {"--", "a", "b"}, .status = 2, .err = "One word too many.(b)\n"},
        {.what = "--resume with two tables",
         .args = {"--resume", "a", "b"},
         .status = 2,
         .err = "One word too many.(b)\n"},
        {.what = "--resume with another option",
         .args = {"--resume", "--help"},
         .status = 2,
         .err = "Option out of place.(--help)\n"},
        {.what = "an option after the table",
         .args = {"-class.tbl", "--help"},
         .status = 2,
         .err = "No such option.(-class.tbl)\n"},
        {.what = "a known option after the table",
         .args = {"--", "-class.tbl", "--help"},
         .status = 2,
         .err = "Option out of place.(--help)\n"},
        {.what = "--restore without its number",
         .args = {"--restore"},
         .status = 2,
         .err = "Missing the roll call's number after --restore (see --history).\n"},
        {.what = "--restore with an option for its number",
         .args = {"--restore", "--", "-class.tbl"},
         .status = 2,
         .err = "Missing the roll call's number after --restore (see --history).\n"},
        {.what = "--import without the export",
         .args = {"--import"},
         .status = 2,
         .err = "Missing the export after --import (- for standard input).\n"},
        {.what = "--import with an ID column alone",
         .args = {"--import", "-class.tbl", "2"},
         .status = 2,
         .err = "No such option.(-class.tbl)\n"},
        {.what = "--import of standard input with an ID column alone",
         .args = {"--import", "-", "Nr"},
         .status = 2,
         .err = "Missing a name column after the ID column.(Nr)\n"},
        {.what = "--status with a table",
         .args = {"--status", "class.tbl"},
         .status = 2,
         .err = "One word too many.(class.tbl)\n"},
    };
    // Taken by value, because the common parts are filled in here. The same map before and after
    // is what proves that the options touch no file.
    for (Start c : cases) {
        c.files = untouched;
        c.files_after = untouched;
        // Each usage error ends with the usage line, so the cases above give only the line before
        // it: "--status class.tbl" expects "One word too many.(class.tbl)" and then the usage. The
        // --version case has status 0 and expects standard error to stay empty.
        if (c.status == 2) {
            c.err += "Usage: tolvank <filename>\n";
        }
        check(c);
    }
    // Here only some pieces of the help are looked for, so its wording can change without breaking
    // the test. That is why these runs do not go through check(), which takes the whole output.
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        ScratchDir dir;
        dir.write("tolvank.dat", before);
        const testing::Run run = run_program(dir, {help}, {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        for (const char* piece : {"--resume", "--version", "tolvank.dat", "tolvank.bak", "Quit? (Y=SPC)",
                                  "(Present = +, Absent = -, Cancel = SPC)", "Ctrl-C"}) {
            EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
        }
        EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"tolvank.dat", before}}));
    }
}

// The ordinary slips of the fingers are usage errors that open, create and change nothing,
// even where a file of that name exists.
TEST(Start, AMistypedOptionTouchesNoFile) {
    // "--resum" shows that a shortened option is not completed to --resume, and "-help" that one
    // dash does not do for two.
    for (const char* typed : {"-v", "-V", "--verbose", "--resum", "-help"}) {
        // Both wrong readings of the word would find a good table: the file of that name if it
        // were taken as a path, tolvank.tbl if it were ignored. Either would start a roll call,
        // which the keys would end with status 1 and a new listing, so neither could pass unseen.
        const std::map<std::string, std::string> files = {{"tolvank.tbl", kTable},
                                                          {"tolvank.dat", listing_of("110")},
                                                          {"tolvank.bak", listing_of("100")},
                                                          {typed, kTable}};
        check({.what = typed,
               .files = files,
               .args = {typed},
               .keys = ". ",
               .status = 2,
               .err = "No such option.(" + std::string(typed) + ")\nUsage: tolvank <filename>\n",
               .files_after = files});
    }
}

TEST(Start, ADashedTableNameAfterTheDoubleDash) {
    // The journal's start line carries the table's name as it was opened, "-class.tbl" or
    // "--help", without the "--" before it. With nothing after the "--" it carries the default
    // name, tolvank.tbl.
    const Start cases[] = {
        {.what = "a table named with a dash is a path after --",
         .files = {{"-class.tbl", kTable}},
         .args = {"--", "-class.tbl"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"-class.tbl", kTable},
                         {"tolvank.dat", listing_of("000")},
                         {"tolvank.log", quiet_journal("-class.tbl")}}},
        {.what = "-- makes an option's name a path",
         .files = {{"--help", kTable}},
         .args = {"--", "--help"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"--help", kTable},
                         {"tolvank.dat", listing_of("000")},
                         {"tolvank.log", quiet_journal("--help")}}},
        {.what = "-- alone leaves the default table",
         .files = {{"tolvank.tbl", kTable}},
         .args = {"--"},
         .keys = ". ",
         .status = 1,
         .out = kQuit,
         .err = totals(0, 3),
         .files_after = {{"tolvank.tbl", kTable},
                         {"tolvank.dat", listing_of("000")},
                         {"tolvank.log", quiet_journal("tolvank.tbl")}}},
    };
    for (const Start& c : cases) {
        check(c);
    }
}

TEST(Resume, GoesOnWithTheMarksOfTheListing) {
    const std::string before = listing_of("010");
    // A resume writes the marks it takes over into the journal as was lines, after a start line
    // with their counts. In the first case Bjorn comes from the listing and Cecilia is marked now,
    // hence totals(2, 1). In the second, 2 finds Bjorn, + asks since he is already present, x is
    // not the plus sign that confirms and brings the dialogue back, and the space cancels. Nothing
    // is marked, so the listing and its backup end up equal.
    const Start cases[] = {
        {.what = "the marks are taken, the listing kept as the backup, and the totals count them",
         .files = {{"class.tbl", kTable}, {"tolvank.dat", before}},
         .args = {"--resume", "class.tbl"},
         .keys = "b+. ",
         .status = 1,
         .out = "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + testing::kDialoguePrompt +
                "\tPRESENTt: [3B01]-[Cecilia]\n" + kQuit,
         .err = totals(2, 1),
         .files_after = {{"class.tbl", kTable},
                         {"tolvank.dat", listing_of("011")},
                         {"tolvank.bak", before},
                         {"tolvank.log",
                          testing::journal_of(
                              {testing::start_line(
                                   {.event = "resume", .table_name = "class.tbl", .present = 1, .absent = 2}),
                               testing::was_line(1, 1, "3A02"), testing::mark_line(1, 2, "3B01", 0, 1),
                               testing::end_line(1, 2, 1)})}}},
        {.what = "a resumed mark shows in the search and asks before it is set again",
         .files = {{"tolvank.tbl", kTable}, {"tolvank.dat", before}},
         .args = {"--resume", "--"},
         .keys = "2+x . ",
         .status = 1,
         .out = "Input->\n---<2>---\nMATCH(2): [3A02]-[Bjorn] 1\n"s + testing::kDialoguePrompt +
                "\t---- Already [Present], really? (Y='+')\n" + testing::kDialoguePrompt + "--- Cancel ---\n" + kQuit,
         .err = totals(1, 2),
         .files_after = {{"tolvank.tbl", kTable},
                         {"tolvank.dat", before},
                         {"tolvank.bak", before},
                         {"tolvank.log",
                          testing::journal_of(
                              {testing::start_line(
                                   {.event = "resume", .table_name = "tolvank.tbl", .present = 1, .absent = 2}),
                               testing::was_line(1, 1, "3A02"), testing::end_line(1, 1, 2)})}}},
    };
    for (const Start& c : cases) {
        check(c);
    }
}

TEST(Resume, ChangesNoFileWhenItCannotGoOn) {
    const std::string before = listing_of("110");
    // A well-formed listing of kOtherTable's four people. Its first three lines name the people of
    // kTable, so only the fourth, David, shows that it belongs to another table.
    const std::string other =
        "No.\tID\tName\r\n0\t3A01\tAnna\t1\r\n1\t3A02\tBjorn\t0\r\n2\t3B01\tCecilia\t0\r\n3\t3B02\tDavid\t1\r\n";
    struct Case {
        const char* what;
        // An optional keeps a file that is missing apart from one that is empty: the listing "" is
        // a file with no bytes, std::nullopt no file at all. Both have to be refused.
        std::optional<std::string> table;    // nothing: no table file
        std::optional<std::string> listing;  // nothing: no listing file
        int status;
        std::string err;
    };
    // The listing must match the table byte for byte except for the marks, which may be 0 or 1.
    // The last line ends in "Cecilia", a tab, the mark and CR LF. Cutting 8 bytes leaves "Cec" of
    // the name, and cutting 2 takes just the line end, so that even a complete mark does not count
    // without it.
    const Case cases[] = {
        {"a listing of another table", kTable, other, 4, kNoMatch},
        {"a listing for a longer table", kOtherTable, before, 4, kNoMatch},
        {"a mark edited to 2", kTable, listing_of("120"), 4, kNoMatch},
        {"a name edited", kTable, "No.\tID\tName\r\n0\t3A01\tAnne\t1\r\n1\t3A02\tBjorn\t1\r\n2\t3B01\tCecilia\t0\r\n",
         4, kNoMatch},
        {"LF line ends", kTable, "No.\tID\tName\n0\t3A01\tAnna\t1\n1\t3A02\tBjorn\t1\n2\t3B01\tCecilia\t0\n", 4,
         kNoMatch},
        {"cut in the middle of a line", kTable, before.substr(0, before.size() - 8), 4, kNoMatch},
        {"cut after the mark", kTable, before.substr(0, before.size() - 2), 4, kNoMatch},
        {"something after the last line", kTable, before + "\r\n", 4, kNoMatch},
        {"an empty listing", kTable, "", 4, kNoMatch},
        {"no listing", kTable, std::nullopt, 4, kNoMatch},
        {"no table", std::nullopt, before, 3, kNoTable},
        {"an abnormal table", "lonely\n", before, 4, "Abnormal TBL file.\n"},
    };
    // The keys are there in case a resume wrongly goes on: it would then quit by itself with
    // status 1 and printed prompts, and fail the check instead of waiting.
    for (const Case& c : cases) {
        Start start{.what = c.what, .args = {"--resume", "class.tbl"}, .keys = ". ", .status = c.status, .err = c.err};
        if (c.table.has_value()) {
            start.files["class.tbl"] = *c.table;
        }
        if (c.listing.has_value()) {
            start.files["tolvank.dat"] = *c.listing;
        }
        // An older backup lies there in every case, so that a resume which makes its backup before
        // it has compared the listing is caught. The copy for files_after has to come after this
        // line, when all the files are filled in.
        start.files["tolvank.bak"] = "older";
        start.files_after = start.files;
        check(start);
    }
}

// The program started in `dir` with its keys from a pipe that the test writes to, and
// its output dropped, so that it waits for keys as long as the test likes.
struct Background {
    // The pipe has to be open before the program is launched on its read end. Members are
    // initialised in the order of their declaration, so keys must stay declared above program.
    Background(const ScratchDir& dir, const std::vector<std::string>& args)
        : keys(testing::open_pipe()), program({.dir = dir.path, .args = args, .in = keys.read}) {
        // This process only writes to the pipe. Its own copy of the read end would keep the pipe
        // with a reader after the program has ended.
        close(keys.read);
    }
    ~Background() {
        // The body runs before the members are destroyed, so a program still waiting for keys has
        // lost this writer by the time its own destructor runs. After finish() the descriptor is
        // -1, and closing that does nothing.
        close(keys.write);
    }
    // A copy would close the same descriptor a second time, when its number may already belong to
    // another file.
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    testing::Pipe keys;
    Program program;
};

// Waits until the file `name` in `dir` holds `bytes`; false after a few seconds.
bool wait_for_file(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
    return testing::eventually([&] { return dir.read(name) == bytes; });
}

ino_t inode_of(const fs::path& path) {
    // Zeroed first, so that a failed stat gives 0 and a failed expectation rather than a stray
    // number.
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Sends the last keys, closes the pipe so that the program meets the end of its input after them,
// and returns its exit status. The descriptor is set to -1 so that the destructor does not close
// it again.
int finish(Background& run, std::string_view keys) {
    EXPECT_EQ(write(run.keys.write, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(run.keys.write);
    run.keys.write = -1;
    return testing::exit_code(run.program.wait());
}

TEST(OneRollCallPerDirectory, ASecondStartChangesNothingAndTheFirstGoesOn) {
    ScratchDir dir;
    dir.write("class.tbl", kTable);
    dir.write("tolvank.dat", listing_of("111"));
    Background first(dir, {"class.tbl"});
    // The old listing says "111", so "000" can only be the first run's own. Once it is there, that
    // run holds the directory and has made its backup, and the snapshot below is of files that
    // stay still while it waits for keys.
    ASSERT_TRUE(wait_for_file(dir, "tolvank.dat", listing_of("000")));
    const auto while_first_runs = files_in(dir);
    // Equal bytes would not show a listing that was deleted and written anew: the first run would
    // then go on writing to a file that no longer has a name. The inode tells the two apart.
    const ino_t listing_inode = inode_of(dir.path / "tolvank.dat");
    // The missing table gets the busy answer with status 4 too, not the status 3 it gets
    // elsewhere, so the running roll call is noticed before the table is opened.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"class.tbl"}, {"--resume", "class.tbl"}, {"missing.tbl"}}) {
        SCOPED_TRACE(args.back());
        const testing::Run second = run_program(dir, args, {"3a01+. "});
        EXPECT_EQ(second.status, 4);
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.err, std::string(kBusy) + "A roll call runs in this directory: tolvank --join joins it.\n");
        EXPECT_EQ(files_in(dir), while_first_runs);
    }
    EXPECT_EQ(inode_of(dir.path / "tolvank.dat"), listing_inode) << "the first one's listing was replaced";
    EXPECT_EQ(finish(first, "3b+. "), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("001"));
    // The backup is still the one the first run made. Had a refused start made its own, it would
    // hold the empty marks "000" instead.
    EXPECT_EQ(dir.read("tolvank.bak"), listing_of("111"));
    EXPECT_EQ(run_program(dir, {"class.tbl"}, {". "}).status, 1) << "the lock ends with the run";
}

// Uninterrupted, the keys mark Anna present, confirm that Cecilia is absent, mark Bjorn present
// and set Anna back to absent, which leaves "010". The killed and resumed pair has to reach the
// same listing and the same totals.
TEST(Resume, AKilledRollCallResumedEndsAsOneRunWithoutTheKill) {
    const std::string before_kill = "3a01+3b-";  // Anna present, then Cecilia asks "Already absent?"
    const std::string after_kill = "-3a02+3a01-. ";
    ScratchDir whole;
    whole.write("class.tbl", kTable);
    const testing::Run one_run = run_program(whole, {"class.tbl"}, {before_kill + after_kill});
    ASSERT_EQ(one_run.status, 1);

    ScratchDir dir;
    dir.write("class.tbl", kTable);
    Background killed(dir, {"class.tbl"});
    ASSERT_EQ(write(killed.keys.write, before_kill.data(), before_kill.size()),
              static_cast<ssize_t>(before_kill.size()));
    // Seeing Anna's mark in the file before the kill shows that it was written when it was set.
    // SIGKILL can not be caught, so the program has no chance to save anything on its way out.
    ASSERT_TRUE(wait_for_file(dir, "tolvank.dat", listing_of("100")));
    killed.program.signal(SIGKILL);
    // The resume may only start when the killed process is gone, since its hold on the directory
    // ends with it.
    EXPECT_TRUE(killed.program.wait().has_value());
    // The dialogue open at the kill is lost with it: its answer starts the next search.
    const testing::Run resumed = run_program(dir, {"--resume", "class.tbl"}, {"3b-" + after_kill});
    EXPECT_EQ(resumed.status, 1);
    EXPECT_EQ(resumed.err, one_run.err);
    EXPECT_EQ(dir.read("tolvank.dat"), whole.read("tolvank.dat"));
    // This backup is the listing as the kill left it, which the resume copied before going on. The
    // uninterrupted run had no listing before it, so the two backups are not compared.
    EXPECT_EQ(dir.read("tolvank.bak"), listing_of("100"));
}

// Runs the program in `dir` on `table` with the keys in a file, its output dropped;
// returns the exit status.
int run_child(const ScratchDir& dir, const std::string& table, const std::string& keys, testing::Launch how) {
    dir.write("keys", keys);
    // Close-on-exec keeps this descriptor out of the program except as its standard input, which
    // matters to the cases that count on closed descriptors.
    const int keys_fd = open((dir.path / "keys").c_str(), O_RDONLY | O_CLOEXEC);
    how.dir = dir.path;
    how.args = {table};
    // A case that asks for a closed standard input keeps it, and its keys are then not read.
    if (how.in != testing::kClosed) {
        how.in = keys_fd;
    }
    Program program(how);
    close(keys_fd);
    return testing::exit_code(program.wait());
}

TEST(Start, AReadOnlyDirectoryGetsNoBackupAndKeepsTheListing) {
    ScratchDir dir;
    dir.write("class.tbl", kTable);
    dir.write("tolvank.dat", listing_of("101"));
    // A copy beside the table, since the build tree may lie where that user cannot go.
    fs::copy_file(testing::program_path(), dir.path / "tolvank");
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // Everyone may read and enter the directory, but a new file such as tolvank.bak can not be
    // made in it. The run is made as another user because root passes such permission checks.
    fs::permissions(dir.path, read_only);
    const int status = run_child(dir, "class.tbl", ". ", {.as_nobody = true, .program = dir.path / "tolvank"});
    // Given back before the expectations, so that the files can be read and the scratch directory
    // removed whatever the outcome.
    fs::permissions(dir.path, fs::perms::owner_all);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("101"));
    EXPECT_FALSE(fs::exists(dir.path / "tolvank.bak"));
}

// open() returns the lowest free number, so in a process started without standard output the
// listing could become descriptor 1 and receive every prompt. The same holds for descriptor 2 and
// the error messages. Comparing the listing's exact bytes shows any such stray text.
TEST(Start, ClosedStandardDescriptorsNeverReceiveTheListing) {
    using testing::kClosed;
    struct Case {
        const char* what;
        testing::Launch streams;  // kClosed for each closed standard stream
        std::string table;
        int status;
        std::string listing;
    };
    // With standard input closed there are no keys, so "3a01+" marks no one: the last case ends
    // with status 1 and the listing "000", where the first has "100". The two failing tables check
    // that their error message does not end up in tolvank.dat.
    const Case cases[] = {
        {"standard output closed", {.out = kClosed}, "class.tbl", 1, listing_of("100")},
        {"standard error closed, no table", {.err = kClosed}, "missing.tbl", 3, ""},
        {"standard error closed, an abnormal table", {.err = kClosed}, "bad.tbl", 4, ""},
        {"all three closed", {.in = kClosed, .out = kClosed, .err = kClosed}, "class.tbl", 1, listing_of("000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("class.tbl", kTable);
        // A single word, an ID with no name after it, is what makes the table abnormal.
        dir.write("bad.tbl", "lonely\n");
        EXPECT_EQ(run_child(dir, c.table, "3a01+. ", c.streams), c.status);
        EXPECT_EQ(dir.read("tolvank.dat"), c.listing);
    }
}

}  // namespace
}  // namespace tolvank
