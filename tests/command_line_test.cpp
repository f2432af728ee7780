// The command line: which words are options, where the table's path comes from, and
// every shape that is a usage error.
#include "program/command_line.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tolvank {

// Failures name the command; found by argument-dependent lookup, so beside Command.
static const char* name_of(Command command) {
    // There is no default case, so a compiler that warns about unhandled enum values can point at
    // this switch when a Command is added. The return after it covers a value that matches none of
    // the cases.
    switch (command) {
        case Command::roll_call: return "roll_call";
        case Command::resume: return "resume";
        case Command::join: return "join";
        case Command::check: return "check";
        case Command::status: return "status";
        case Command::history: return "history";
        case Command::restore: return "restore";
        case Command::report: return "report";
        case Command::workbook: return "workbook";
        case Command::absent: return "absent";
        case Command::import: return "import";
        case Command::merge: return "merge";
        case Command::add: return "add";
        case Command::help: return "help";
        case Command::version: return "version";
        case Command::usage_error: return "usage_error";
    }
    return "?";
}

// GoogleTest looks for a PrintTo overload when it prints a value in a failure. With this one, a
// failed EXPECT_EQ on two commands shows words such as "resume" and "check" instead of the enum's
// raw value.
static void PrintTo(Command command, std::ostream* out) {
    *out << name_of(command);
}

namespace {

// `argv` with the program's name before `args` and the null pointer after them, as exec gives it.
// Each argv is kept to the end of the tests, as a process keeps its own: --import's columns
// point into it.
CommandLine parse(const std::vector<const char*>& args) {
    // Being static, the deque outlives each call, and adding at its end leaves the elements
    // already there where they are, so an argv handed out earlier stays valid while later calls
    // add theirs. Only the pointers are kept: the words themselves must live as long, which the
    // string literals in these tests do.
    static std::deque<std::vector<const char*>> kept;
    // emplace_back returns the new element, and the vector is then finished in place. Its storage
    // may still move while words are added, so data() is taken only after the last push_back.
    std::vector<const char*>& argv = kept.emplace_back(std::vector<const char*>{"tolvank"});
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    // The count takes in the program's name but not the closing null pointer. For {"--check",
    // "class.tbl"} the vector holds four pointers and the count passed is 3.
    return parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

// The command line of `args` as a trace shows it, each word in brackets.
std::string shown_command(const std::vector<const char*>& args) {
    std::string shown = "tolvank";
    for (const char* arg : args) {
        // The brackets show where one word ends and the next begins: {"a.tbl", "b.tbl"} becomes
        // "tolvank [a.tbl] [b.tbl]", which a single word "a.tbl b.tbl" could not be mistaken for.
        shown += std::string(" [") + arg + "]";
    }
    return shown;
}

TEST(CommandLine, EachShapeOfTheArguments) {
    struct Case {
        std::vector<const char*> args;
        Command command;
        const char* table;  // the table the command works on; nullptr where it uses none
    };
    // Where a table is optional and none is given, the name expected is "tolvank.tbl", also when
    // -- is the last word and nothing follows it. The first -- ends the options and what comes
    // next is a path, so {"--check", "--", "--"} checks a table named "--". Once a table has been
    // given, a further -- is refused, as in {"class.tbl", "--"}.
    const Case cases[] = {
        {{}, Command::roll_call, "tolvank.tbl"},
        {{"class.tbl"}, Command::roll_call, "class.tbl"},
        {{"--resume", "class.tbl"}, Command::resume, "class.tbl"},
        {{"--resume"}, Command::resume, "tolvank.tbl"},
        {{"--check", "class.tbl"}, Command::check, "class.tbl"},
        {{"--check"}, Command::check, "tolvank.tbl"},
        {{"--help"}, Command::help, nullptr},
        {{"-h"}, Command::help, nullptr},
        {{"--version"}, Command::version, nullptr},
        {{"--help", "class.tbl"}, Command::usage_error, nullptr},
        {{"-h", "--version"}, Command::usage_error, nullptr},
        {{"--version", "class.tbl"}, Command::usage_error, nullptr},
        {{"a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        {{"--check", "a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        // After --, any word is the table's path, and there is still only one.
        {{"--", "-x"}, Command::roll_call, "-x"},
        {{"--", "--help"}, Command::roll_call, "--help"},
        {{"--"}, Command::roll_call, "tolvank.tbl"},
        {{"--", "a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        {{"--resume", "--", "--odd"}, Command::resume, "--odd"},
        {{"--check", "--", "--"}, Command::check, "--"},
        {{"--resume", "--"}, Command::resume, "tolvank.tbl"},
        // Each option that takes a table; those that stand alone.
        {{"--join", "class.tbl"}, Command::join, "class.tbl"},
        {{"--join"}, Command::join, "tolvank.tbl"},
        {{"--report", "--", "-r.tbl"}, Command::report, "-r.tbl"},
        {{"--absent"}, Command::absent, "tolvank.tbl"},
        {{"--status"}, Command::status, nullptr},
        {{"--history"}, Command::history, nullptr},
        {{"--status", "class.tbl"}, Command::usage_error, nullptr},
        {{"--history", "--"}, Command::usage_error, nullptr},
        {{"--restore", "2", "class.tbl"}, Command::restore, "class.tbl"},
        {{"--restore", "2"}, Command::restore, "tolvank.tbl"},
        {{"--restore"}, Command::usage_error, nullptr},
        {{"--restore", "--", "2"}, Command::usage_error, nullptr},
        {{"--restore", "2", "a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        {{"--workbook", "r.xlsx", "class.tbl"}, Command::workbook, "class.tbl"},
        {{"--workbook", "r.xlsx"}, Command::workbook, "tolvank.tbl"},
        {{"--workbook", "r.xlsx", "--", "-r.tbl"}, Command::workbook, "-r.tbl"},
        {{"--workbook"}, Command::usage_error, nullptr},
        {{"--workbook", "-r.xlsx"}, Command::usage_error, nullptr},
        {{"--workbook", "r.xlsx", "--resume"}, Command::usage_error, nullptr},
        {{"--workbook", "r.xlsx", "a.tbl", "b.tbl"}, Command::usage_error, nullptr},
        // A mistyped option is a usage error, never a table's path.
        {{"-x"}, Command::usage_error, nullptr},
        {{"--odd"}, Command::usage_error, nullptr},
        {{"-v"}, Command::usage_error, nullptr},
        {{"-V"}, Command::usage_error, nullptr},
        {{"--verbose"}, Command::usage_error, nullptr},
        {{"--resum"}, Command::usage_error, nullptr},
        {{"-help"}, Command::usage_error, nullptr},
        {{"-"}, Command::usage_error, nullptr},
        {{"--resume", "-x"}, Command::usage_error, nullptr},
        {{"--resume", "--check"}, Command::usage_error, nullptr},
        {{"--check", "--resume", "class.tbl"}, Command::usage_error, nullptr},
        {{"--resume", "-h"}, Command::usage_error, nullptr},
        {{"class.tbl", "--help"}, Command::usage_error, nullptr},
        {{"class.tbl", "--"}, Command::usage_error, nullptr},
        {{"--resume", "class.tbl", "--check"}, Command::usage_error, nullptr},
        {{""}, Command::roll_call, ""},
    };
    for (const Case& c : cases) {
        // The rows share the same EXPECT lines, so a failure's line number alone would not tell
        // which row failed. The trace adds the typed command to failures in this pass of the loop
        // and ends with it.
        SCOPED_TRACE(shown_command(c.args));
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, c.command);
        // A null table means that the row makes no claim: table_name is left unchecked there, so
        // these rows do not settle what it holds after a usage error, or for --help, --version,
        // --status and --history.
        if (c.table != nullptr) {
            // Both sides are C strings, so the characters are compared. EXPECT_EQ would compare
            // the two addresses, which may differ for equal names.
            EXPECT_STREQ(line.table_name, c.table);
        }
    }
}

TEST(CommandLine, ScanGoesWithTheThreeCommandsThatTakeKeys) {
    struct Case {
        std::vector<const char*> args;
        Command command;  // usage_error: refused
        const char* table;
    };
    // For an accepted --scan the place matters only against the table: it may stand before or
    // after --join, but not after "class.tbl". A second --scan is refused, and so is one beside
    // --report, --check, --help or --restore.
    const Case cases[] = {
        {{"--scan"}, Command::roll_call, "tolvank.tbl"},
        {{"--scan", "class.tbl"}, Command::roll_call, "class.tbl"},
        {{"--scan", "--", "-x"}, Command::roll_call, "-x"},
        {{"--resume", "--scan"}, Command::resume, "tolvank.tbl"},
        {{"--scan", "--join", "class.tbl"}, Command::join, "class.tbl"},
        {{"--join", "--scan", "class.tbl"}, Command::join, "class.tbl"},
        {{"--scan", "--scan"}, Command::usage_error, nullptr},
        {{"class.tbl", "--scan"}, Command::usage_error, nullptr},
        {{"--scan", "--report"}, Command::usage_error, nullptr},
        {{"--check", "--scan"}, Command::usage_error, nullptr},
        {{"--scan", "--help"}, Command::usage_error, nullptr},
        {{"--restore", "2", "--scan"}, Command::usage_error, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown_command(c.args));
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, c.command);
        // Each row has --scan among its options, so the expected flag follows from the command and
        // needs no column of its own. A refused line must come back with the flag false, even in
        // {"--scan", "--report"}, where --scan is the first word. A row without --scan as an
        // option would break this shortcut.
        EXPECT_EQ(line.scan, c.command != Command::usage_error);
        if (c.table != nullptr) {
            EXPECT_STREQ(line.table_name, c.table);
        }
    }
    // A table named --scan is still a table after --.
    const CommandLine named = parse({"--", "--scan"});
    // The word after -- is taken as a path before it could count as an option, so the command
    // stays the default roll call and the scan flag stays false.
    EXPECT_EQ(named.command, Command::roll_call);
    EXPECT_FALSE(named.scan);
    EXPECT_STREQ(named.table_name, "--scan");
}

// exec may start a program with no arguments at all, not even its name.
TEST(CommandLine, ImportTakesAnExportAndEitherNoColumnsOrAnIdAndNames) {
    // Columns are optional as a group. None at all is complete, and so are two or more, the first
    // for the ID and the rest for names; exactly one is refused, because an ID column without a
    // name column is not enough.
    const CommandLine bare = parse({"--import", "class.csv"});
    EXPECT_EQ(bare.command, Command::import);
    EXPECT_STREQ(bare.export_name, "class.csv");
    EXPECT_TRUE(bare.columns.empty());
    const CommandLine chosen = parse({"--import", "class.csv", "Nr", "Last", "2"});
    EXPECT_EQ(chosen.command, Command::import);
    // ASSERT and not EXPECT: with fewer columns the indexing below would read past the end, so the
    // test has to stop here.
    ASSERT_EQ(chosen.columns.size(), 3U);
    EXPECT_STREQ(chosen.columns[0], "Nr");
    // A column given by its number is still kept as the word typed, "2", and not turned into an
    // integer at this stage.
    EXPECT_STREQ(chosen.columns[2], "2");
    // Only the first element spells out its type. The loop's list takes its element type from that
    // one, and the other braces are converted to it.
    for (const std::vector<const char*>& wrong :
         {std::vector<const char*>{"--import"}, {"--import", "class.csv", "Nr"}, {"--import", "-x.csv"}}) {
        // The number of words is enough to tell these three cases apart in a failure: 1, 3 and 2.
        EXPECT_EQ(parse(wrong).command, Command::usage_error) << wrong.size();
    }
}

TEST(CommandLine, ImportPadsOnlyWhenPadComesRightAfterImport) {
    // Right after --import, --pad is taken as an option, so the export is the word after it and
    // the columns start one word later: "class.csv", then "Nr" and "Name".
    const CommandLine padded = parse({"--import", "--pad", "class.csv", "Nr", "Name"});
    EXPECT_EQ(padded.command, Command::import);
    EXPECT_TRUE(padded.pad_ids);
    EXPECT_STREQ(padded.export_name, "class.csv");
    ASSERT_EQ(padded.columns.size(), 2U);
    EXPECT_STREQ(padded.columns[0], "Nr");
    EXPECT_FALSE(parse({"--import", "class.csv"}).pad_ids);
    // Elsewhere --pad is a column's heading, or no export.
    const CommandLine heading = parse({"--import", "class.csv", "--pad", "Name"});
    // The export has already been given here, so --pad is the first of two columns, the one for
    // the ID, and the line is accepted without padding.
    EXPECT_FALSE(heading.pad_ids);
    EXPECT_STREQ(heading.columns[0], "--pad");
    // In order: no export follows --pad; a second --pad stands where the export belongs; one
    // column is too few with --pad as it is without; and --pad may not come before --import.
    for (const std::vector<const char*>& wrong : {std::vector<const char*>{"--import", "--pad"},
                                                  {"--import", "--pad", "--pad", "class.csv"},
                                                  {"--import", "--pad", "class.csv", "Nr"},
                                                  {"--pad", "--import", "class.csv"}}) {
        EXPECT_EQ(parse(wrong).command, Command::usage_error) << wrong.size();
    }
}

TEST(CommandLine, CheckAllListsEveryFindingAndComesRightAfterCheck) {
    struct Case {
        std::vector<const char*> args;
        Command command;
        bool every_finding;
        const char* table;
    };
    // In {"--check", "--all", "--", "--all"} the first --all is the option and the second is the
    // table's path. With -- directly after --check, the same word is only a path and every_finding
    // stays false.
    const Case cases[] = {
        {{"--check", "--all", "class.tbl"}, Command::check, true, "class.tbl"},
        {{"--check", "--all"}, Command::check, true, "tolvank.tbl"},
        {{"--check", "--all", "--", "--all"}, Command::check, true, "--all"},
        {{"--check", "--", "--all"}, Command::check, false, "--all"},
        {{"--check", "class.tbl"}, Command::check, false, "class.tbl"},
        {{"--all"}, Command::usage_error, false, nullptr},
        {{"--all", "--check"}, Command::usage_error, false, nullptr},
        {{"--check", "--all", "--all"}, Command::usage_error, false, nullptr},
        {{"--check", "class.tbl", "--all"}, Command::usage_error, false, nullptr},
        {{"--resume", "--all"}, Command::usage_error, false, nullptr},
        {{"--check", "--all", "a.tbl", "b.tbl"}, Command::usage_error, false, nullptr},
    };
    for (const Case& c : cases) {
        // The size is tested first because a row may hold a single word, such as {"--all"}, and
        // args[1] would then read past the end.
        SCOPED_TRACE(c.args.size() > 1 ? std::string(c.args[0]) + " " + c.args[1] : std::string(c.args[0]));
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, c.command);
        // This is checked for refused rows too: {"--check", "--all", "--all"} must come back with
        // every_finding false although its first --all stands in the right place.
        EXPECT_EQ(line.every_finding, c.every_finding);
        if (c.table != nullptr) {
            EXPECT_STREQ(line.table_name, c.table);
        }
    }
}

TEST(CommandLine, AddTakesAnIdANameAndMaybeATable) {
    struct Case {
        std::vector<const char*> args;
        Command command;
        const char* id;
        const char* name;
        const char* table;
    };
    // The two words after --add are taken whatever they look like, but the usual rules return for
    // the table: "-x" as the third word is refused, while "-c.tbl" after -- is accepted.
    const Case cases[] = {
        {{"--add", "3C01", "Nils"}, Command::add, "3C01", "Nils", "tolvank.tbl"},
        {{"--add", "3C01", "Nils", "class.tbl"}, Command::add, "3C01", "Nils", "class.tbl"},
        {{"--add", "3C01", "Nils", "--", "-c.tbl"}, Command::add, "3C01", "Nils", "-c.tbl"},
        // The ID and the name are the table's words, whatever they start with.
        {{"--add", "-1", "--x"}, Command::add, "-1", "--x", "tolvank.tbl"},
        {{"--add"}, Command::usage_error, nullptr, nullptr, nullptr},
        {{"--add", "3C01"}, Command::usage_error, nullptr, nullptr, nullptr},
        {{"--add", "3C01", "Nils", "a.tbl", "b.tbl"}, Command::usage_error, nullptr, nullptr, nullptr},
        {{"--add", "3C01", "Nils", "-x"}, Command::usage_error, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, c.command);
        // A row gives the ID, the name and the table together or none of them, so this one test
        // guards all three comparisons. A new row has to keep to that.
        if (c.id != nullptr) {
            EXPECT_STREQ(line.add_id, c.id);
            EXPECT_STREQ(line.add_name, c.name);
            EXPECT_STREQ(line.table_name, c.table);
        }
    }
}

TEST(CommandLine, MergeTakesAJournalAndThenATable) {
    struct Case {
        std::vector<const char*> args;
        Command command;
        const char* journal;
        const char* table;
    };
    // Unlike the words of --add, the journal may not start with a dash, and -- cannot be used to
    // bring one in: it must be the word right after --merge. The -- helps only for the table that
    // follows, as with "-odd.tbl".
    const Case cases[] = {
        {{"--merge", "door1.log", "class.tbl"}, Command::merge, "door1.log", "class.tbl"},
        {{"--merge", "door1.log"}, Command::merge, "door1.log", "tolvank.tbl"},
        {{"--merge", "door1.log", "--", "-odd.tbl"}, Command::merge, "door1.log", "-odd.tbl"},
        {{"--merge"}, Command::usage_error, nullptr, nullptr},
        {{"--merge", "--", "door1.log"}, Command::usage_error, nullptr, nullptr},
        {{"--merge", "-x.log"}, Command::usage_error, nullptr, nullptr},
        {{"--merge", "a.log", "b.log", "class.tbl"}, Command::usage_error, nullptr, nullptr},
        {{"--merge", "a.log", "class.tbl", "--join"}, Command::usage_error, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, c.command);
        // The journal and the table are both given or both null in a row, so testing the journal
        // is enough before comparing the two.
        if (c.journal != nullptr) {
            EXPECT_STREQ(line.merge_journal, c.journal);
            EXPECT_STREQ(line.table_name, c.table);
        }
    }
}

TEST(CommandLine, RestoreKeepsItsNumberAsTyped) {
    // The number is compared as text, so a parser that turned it into an integer would not fit
    // this test. The CommandLine is a temporary that lasts until the end of this statement, which
    // is long enough for the comparison.
    EXPECT_STREQ(parse({"--restore", "12"}).restore_number, "12");
}

TEST(CommandLine, WorkbookKeepsItsFileAsTyped) {
    const CommandLine line = parse({"--workbook", "out/r.xlsx", "class.tbl"});
    EXPECT_STREQ(line.workbook_name, "out/r.xlsx");
    // Without --workbook the name is a null pointer, which tells "no workbook asked for" apart
    // from any name typed.
    EXPECT_EQ(parse({"--report"}).workbook_name, nullptr);
}

TEST(CommandLine, NoArgumentsAtAllIsANewRollCallOnTheDefaultTable) {
    // parse() cannot build this case, since it puts a program name first, so the parser is called
    // directly. With a count of 0 the array holds only the closing null: argv[0] is no name, and
    // argv[1] would lie past the end.
    const char* const argv[] = {nullptr};
    const CommandLine line = parse_command_line(0, argv);
    EXPECT_EQ(line.command, Command::roll_call);
    EXPECT_STREQ(line.table_name, "tolvank.tbl");
}

// Failures name the mistake.
const char* name_of(Mistake mistake) {
    // AUsageErrorNamesItsMistake compares these words and not the enum values, so each Mistake
    // needs a word of its own here. Two without a case would both give "?" and pass for the same
    // mistake.
    switch (mistake) {
        case Mistake::unnamed: return "unnamed";
        case Mistake::unknown_option: return "unknown_option";
        case Mistake::misplaced_option: return "misplaced_option";
        case Mistake::extra_word: return "extra_word";
        case Mistake::no_number: return "no_number";
        case Mistake::no_export: return "no_export";
        case Mistake::no_name_column: return "no_name_column";
        case Mistake::no_walk_in: return "no_walk_in";
        case Mistake::no_walk_in_name: return "no_walk_in_name";
        case Mistake::no_journal: return "no_journal";
        case Mistake::no_workbook: return "no_workbook";
    }
    return "?";
}

// Every usage error says what is wrong: the word it is about, or what is missing.
TEST(CommandLine, AUsageErrorNamesItsMistake) {
    struct Case {
        std::vector<const char*> args;
        Mistake mistake;
        const char* word;  // nullptr: a mistake that names none
    };
    // Where a line holds several doubtful words, the row fixes which one is named. {"--resum",
    // "x"} names the unknown option and not the word after it; {"--scan", "--report"} blames
    // --scan, but {"--scan", "--resum"} blames --resum. The command before it matters too: --add
    // after --status is an extra word, since --status takes nothing, while after a table it is a
    // misplaced option. A dashed word after --import is an unknown option, after --merge simply a
    // missing journal.
    const Case cases[] = {
        {{"--resum", "x"}, Mistake::unknown_option, "--resum"},
        {{"-v"}, Mistake::unknown_option, "-v"},
        {{"class.tbl", "-v"}, Mistake::unknown_option, "-v"},
        {{"--resume", "-x.tbl"}, Mistake::unknown_option, "-x.tbl"},
        {{"--import", "-x.csv"}, Mistake::unknown_option, "-x.csv"},
        {{"class.tbl", "--resume"}, Mistake::misplaced_option, "--resume"},
        {{"--resume", "--all"}, Mistake::misplaced_option, "--all"},
        {{"--check", "--all", "--all"}, Mistake::misplaced_option, "--all"},
        {{"--all"}, Mistake::misplaced_option, "--all"},
        {{"--import", "--check"}, Mistake::misplaced_option, "--check"},
        {{"--", "-a", "--"}, Mistake::misplaced_option, "--"},
        {{"a.tbl", "b.tbl"}, Mistake::extra_word, "b.tbl"},
        {{"--restore", "2", "a.tbl", "b.tbl"}, Mistake::extra_word, "b.tbl"},
        {{"--status", "a.tbl"}, Mistake::extra_word, "a.tbl"},
        {{"--help", "--version"}, Mistake::extra_word, "--version"},
        {{"--restore"}, Mistake::no_number, nullptr},
        {{"--restore", "--", "3"}, Mistake::no_number, nullptr},
        {{"--import"}, Mistake::no_export, nullptr},
        {{"--import", "class.csv", "Nr"}, Mistake::no_name_column, "Nr"},
        {{"--import", "-", "1"}, Mistake::no_name_column, "1"},
        {{"--check", "--scan"}, Mistake::misplaced_option, "--scan"},
        {{"--scan", "--report"}, Mistake::misplaced_option, "--scan"},
        {{"class.tbl", "--scan"}, Mistake::misplaced_option, "--scan"},
        {{"--scan", "--scan"}, Mistake::misplaced_option, "--scan"},
        {{"--scan", "--resum"}, Mistake::unknown_option, "--resum"},
        {{"--add"}, Mistake::no_walk_in, nullptr},
        {{"--add", "X01"}, Mistake::no_walk_in_name, "X01"},
        {{"--merge"}, Mistake::no_journal, nullptr},
        {{"--merge", "-x"}, Mistake::no_journal, nullptr},
        {{"--workbook"}, Mistake::no_workbook, nullptr},
        {{"--workbook", "--", "a.xlsx"}, Mistake::no_workbook, nullptr},
        {{"--scan", "--pad"}, Mistake::misplaced_option, "--pad"},
        {{"--add", "X01", "Xena", "a.tbl", "b.tbl"}, Mistake::extra_word, "b.tbl"},
        {{"--status", "--add"}, Mistake::extra_word, "--add"},
        {{"a.tbl", "--add"}, Mistake::misplaced_option, "--add"},
    };
    for (const Case& c : cases) {
        std::string typed;
        for (const char* word : c.args) {
            typed.append(word).append(" ");
        }
        SCOPED_TRACE(typed);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.command, Command::usage_error);
        // Comparing the names makes a failure print words such as "extra_word", as there is no
        // PrintTo for Mistake here as there is for Command.
        EXPECT_STREQ(name_of(line.mistake), name_of(c.mistake));
        // A null word is a claim here, unlike the null tables in the tests above: the parser must
        // leave mistaken_word null when something is missing and no typed word is to blame, as in
        // {"--restore"}.
        if (c.word == nullptr) {
            EXPECT_EQ(line.mistaken_word, nullptr);
        } else {
            EXPECT_STREQ(line.mistaken_word, c.word);
        }
    }
}

TEST(CommandLine, ADashAloneIsStandardInputForImportAndNoTable) {
    // The dash is kept as typed in export_name, so whoever opens the export has to recognise "-"
    // there. Other words that start with a dash are refused in this place, as "-x.csv" is.
    const CommandLine piped = parse({"--import", "-"});
    EXPECT_EQ(piped.command, Command::import);
    EXPECT_STREQ(piped.export_name, "-");
    const CommandLine chosen = parse({"--import", "-", "Nr", "Name"});
    EXPECT_EQ(chosen.command, Command::import);
    EXPECT_EQ(chosen.columns.size(), 2U);
    // A table is a file: a lone dash there is a mistyped option, as it always was.
    EXPECT_EQ(parse({"-"}).mistake, Mistake::unknown_option);
    // After -- the lone dash is an ordinary path like any other word, so this is a roll call and
    // not a usage error.
    EXPECT_EQ(parse({"--", "-"}).command, Command::roll_call);
}

}  // namespace
}  // namespace tolvank
