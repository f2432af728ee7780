// The scanner's mode as the built program runs it: IDs piped at once as a scanner types
// them, byte for byte; a thousand of them with doubles, none lost or doubled; a person on
// a terminal at a scanner's pace; and two scanning desks on one roll call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/visible.hpp"
#include "desk_support.hpp"
#include "program_support.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using testing::Desk;
using testing::files_in;
using testing::journal_of;
using testing::listing_of;
using testing::mark_line;
using testing::run_program;
using testing::ScratchDir;
using testing::start_line;
using testing::totals;

constexpr const char* kTable = "010231 Anna\n010245 Bo\n0102 Cy\nab1 Dee\nAB1 Eve\n.5 Fi\n15 Gu\n";

// The journal's mark lines, "entry:after" each, in their order.
std::vector<std::string> marks_in_journal(const std::string& journal) {
    std::vector<std::string> marks;
    std::size_t at = 0;
    for (std::size_t end; (end = journal.find('\n', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> cells{""};
        for (std::size_t i = at; i < end; ++i) {
            if (journal[i] == '\t') {
                cells.emplace_back();
            } else {
                cells.back().push_back(journal[i]);
            }
        }
        if (cells.size() > 7 && cells[3] == "mark") {
            marks.push_back(cells[4] + ":" + cells[7]);
        }
    }
    return marks;
}

TEST(ScanProgram, PipedLinesMarkTheirPeopleAtOnceByteForByte) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    // Bo with CR LF, Bo again, an ID of nobody, Eve and Dee by their very bytes, one of
    // their case variants, .5 (which starts with the quit key), 0102 (inside 010231).
    const std::string keys = "010245\r\n010245\nzz\x1b[2J\nAB1\nab1\nAb1\n.5\n0102\n\n. ";
    const testing::Run run = run_program(dir, {"--scan", "t.tbl"}, {.keys = keys, .env = {"TOLVANK_DESK=door"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, totals(5, 2));
    const std::string bo_again_prefix =
        "\tPRESENTt: [010245]-[Bo]\n\t---- Already [Present]: [010245]-[Bo], marked at ";
    ASSERT_EQ(run.out.substr(0, bo_again_prefix.size()), bo_again_prefix);
    const std::size_t by = run.out.find(" by desk door\n");
    ASSERT_NE(by, std::string::npos);
    // The rest to the end, as a pipe gets it: the bytes of the line as they came.
    EXPECT_EQ(run.out.substr(by),
              " by desk door\n"
              "\t---- No such ID: [zz\x1b[2J]\n"
              "\tPRESENTt: [AB1]-[Eve]\n"
              "\tPRESENTt: [ab1]-[Dee]\n"
              "\t---- Several IDs are [Ab1] letter case aside: scan it as the table has it\n"
              "\tPRESENTt: [.5]-[Fi]\n"
              "\tPRESENTt: [0102]-[Cy]\n");
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("0111110", kTable));
    std::string journal = files_in(dir).at("tolvank.log");
    for (std::size_t at; (at = journal.find("\tdoor\t")) != std::string::npos;) {
        journal.replace(at, 6, "\tpid\t");  // as the expected lines name the desk
    }
    EXPECT_EQ(journal,
              journal_of({start_line({.table = kTable, .entries = 7, .absent = 7}), mark_line(1, 1, "010245", 0, 1),
                          mark_line(1, 4, "AB1", 0, 1), mark_line(1, 3, "ab1", 0, 1), mark_line(1, 5, ".5", 0, 1),
                          mark_line(1, 2, "0102", 0, 1), testing::end_line(1, 5, 2)}));
}

TEST(ScanProgram, ALineLongerThanAnyIdIsToldByTheStartItKeptAndThatItWasCut) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    // One byte more than the longest ID is kept whole; past that the line is cut.
    const testing::Run run =
        run_program(dir, {"--scan", "t.tbl"}, {.keys = "0102459\n0102459999999999\n010245999\b\b\b\b\b\b\n. "});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "\t---- No such ID: [0102459]\n"
              "\t---- No such ID: [0102459...]\n"
              "\t---- No such ID: [0...]\n");
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("0000000", kTable));
}

// A class of `people`, IDs with leading zeros as a card has them.
std::string card_table(int people) {
    std::string table;
    for (int person = 0; person < people; ++person) {
        char id[16];
        std::snprintf(id, sizeof id, "%07d", person * 7 + 1);
        table += std::string(id) + " Person_" + std::to_string(person) + "\n";
    }
    return table;
}

std::string card_id(int person) {
    char id[16];
    std::snprintf(id, sizeof id, "%07d", person * 7 + 1);
    return id;
}

TEST(ScanProgram, AThousandIdsPipedAtOnceAreEachMarkedOnceAndJournaledOnce) {
    constexpr int kPeople = 1000;
    ScratchDir dir;
    dir.write("t.tbl", card_table(kPeople));
    std::vector<int> order(kPeople);
    for (int person = 0; person < kPeople; ++person) {
        order[static_cast<std::size_t>(person)] = person;
    }
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    std::string keys;
    for (std::size_t at = 0; at < order.size(); ++at) {
        keys += card_id(order[at]) + "\r\n";
        if (at % 10 == 9) {
            keys += card_id(order[at - 5]) + "\r\n";  // a card scanned twice
        }
    }
    const testing::Run run = run_program(dir, {"--scan", "t.tbl"}, {.keys = keys + ". "});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, totals(kPeople, 0));
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of(std::string(kPeople, '1'), card_table(kPeople)));
    std::vector<std::string> journaled = marks_in_journal(dir.read("tolvank.log"));
    std::vector<std::string> expected;
    for (const int person : order) {
        expected.push_back(std::to_string(person) + ":1");
    }
    EXPECT_EQ(journaled, expected);  // each once, in the order scanned
    std::size_t confirmations = 0;
    std::size_t doubles = 0;
    for (std::size_t at = 0; (at = run.out.find('\n', at)) != std::string::npos; ++at) {
        ++confirmations;
    }
    for (std::size_t at = 0; (at = run.out.find("Already [Present]", at)) != std::string::npos; ++at) {
        ++doubles;
    }
    EXPECT_EQ(confirmations, std::size_t{kPeople + kPeople / 10});
    EXPECT_EQ(doubles, std::size_t{kPeople / 10});
}

// Types `keys` a key at a time, `gap` apart, as a scanner on a terminal does.
void type_slowly(const Desk& desk, std::string_view keys, std::chrono::milliseconds gap) {
    for (const char key : keys) {
        ASSERT_TRUE(desk.pty.type(std::string_view(&key, 1)));
        std::this_thread::sleep_for(gap);
    }
}

TEST(ScanProgram, OnATerminalTheLineGrowsAndADoubleRingsTheBell) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    Desk desk(dir, {"--scan", "t.tbl"}, {.env = {"TOLVANK_DESK=door"}});
    ASSERT_TRUE(desk.pty.shows("Scan->"));
    EXPECT_TRUE(desk.answers("0102", "\rScan->0102\x1b[K"));
    EXPECT_TRUE(desk.answers("\r", "\n\tPRESENTt: [0102]-[Cy]\n\rScan->\x1b[K"));
    EXPECT_TRUE(desk.answers("0102\r", "\t---- Already [Present]: [0102]-[Cy], marked at "));
    EXPECT_TRUE(desk.pty.shows(" by desk door\n\a"));
    // A typed line shows its control bytes spelt out, not acted on.
    EXPECT_TRUE(desk.answers("z\x1b", "\rScan->z^[\x1b[K"));
    EXPECT_TRUE(desk.answers("\r", "\t---- No such ID: [z^[]\n"));
    EXPECT_TRUE(desk.answers(".", "\rScan->.\x1b[K"));
    EXPECT_TRUE(desk.pty.type(" "));
    EXPECT_EQ(testing::exit_code(desk.program->wait()), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("0010000", kTable));
}

// A terminal that is dumb or unknown gets no code at all: a line taken back is written over
// with spaces, and written again.
TEST(ScanProgram, OnADumbTerminalTheLineGrowsAndShrinksWithoutCodes) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    for (const char* term : {"TERM=dumb", "TERM"}) {
        SCOPED_TRACE(term);
        Desk desk(dir, {"--scan", "t.tbl"}, {.env = {term}});
        ASSERT_TRUE(desk.pty.shows("Scan->"));
        EXPECT_TRUE(desk.answers("01", "\rScan->01"));
        EXPECT_TRUE(desk.answers("\b", "\rScan->0    \rScan->0"));
        EXPECT_TRUE(desk.answers("102\r", "\n\tPRESENTt: [0102]-[Cy]\n"));
        EXPECT_TRUE(desk.answers(". ", "\n"));
        EXPECT_EQ(testing::exit_code(desk.program->wait()), 1);
        EXPECT_EQ(desk.pty.shown.find('\x1b'), std::string::npos) << visible(desk.pty.shown);
    }
}

// After a stop the shell has written below the line: it comes back with the bytes typed so
// far, which the next keys add to.
TEST(ScanProgram, AStopAndContinueShowTheLineSoFarAgain) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    testing::Pty pty;
    testing::Program program(testing::Launch{.dir = dir.path,
                                             .args = {"--scan", "t.tbl"},
                                             .in = pty.terminal,
                                             .out = pty.terminal,
                                             .err = pty.terminal,
                                             .group = testing::Group::job,
                                             .env = {"TOLVANK_HINTS=0", "NO_COLOR=1"}});
    ASSERT_TRUE(pty.answers("01", "\rScan->01\x1b[K"));
    const std::size_t at_stop = pty.shown.size();
    program.signal(SIGTSTP);
    ASSERT_TRUE(program.stops());
    program.signal(SIGCONT);
    ASSERT_TRUE(pty.shows("Scan->01", at_stop));
    EXPECT_EQ(pty.shown.substr(at_stop), "Scan->01");
    EXPECT_TRUE(pty.answers("02\r", "\tPRESENTt: [0102]-[Cy]\r\n"));
    EXPECT_TRUE(pty.answers(".", "Scan->."));
    EXPECT_TRUE(pty.type(" "));
    EXPECT_EQ(testing::exit_code(program.wait()), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("0010000", kTable));
}

TEST(ScanProgram, AWalkInAddedWhileADeskScansIsFoundAtItsNextLine) {
    ScratchDir dir;
    dir.write("t.tbl", kTable);
    Desk desk(dir, {"--scan", "t.tbl"});
    ASSERT_TRUE(desk.pty.shows("Scan->"));
    EXPECT_TRUE(desk.answers("7777\r", "\t---- No such ID: [7777]\n"));
    // Typed in part before the addition, ended after it.
    EXPECT_TRUE(desk.answers("77", "Scan->77"));
    ASSERT_EQ(run_program(dir, {"--add", "7777", "Walk_In", "t.tbl"}, {}).status, 0);
    EXPECT_TRUE(desk.answers("77\r", "\tPRESENTt: [7777]-[Walk_In]\n"));
    EXPECT_TRUE(desk.answers("7777\r", "\t---- Already [Present]: [7777]-[Walk_In], marked at "));
    EXPECT_TRUE(desk.answers(".", "Scan->."));
    EXPECT_TRUE(desk.pty.type(" "));
    EXPECT_EQ(testing::exit_code(desk.program->wait()), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of("00000001", std::string(kTable) + "7777 Walk_In\n"));
}

TEST(ScanProgram, TwoScanningDesksAtAScannersPaceLoseAndDoubleNobody) {
    constexpr int kPeople = 120;
    ScratchDir dir;
    dir.write("t.tbl", card_table(kPeople));
    Desk first(dir, {"--scan", "t.tbl"}, {.env = {"TOLVANK_DESK=north"}});
    ASSERT_TRUE(first.pty.shows("Scan->"));
    Desk second(dir, {"--join", "--scan", "t.tbl"}, {.env = {"TOLVANK_DESK=south"}});
    ASSERT_TRUE(second.pty.shows("Scan->"));
    // Each desk scans two thirds of the class, so that a third is scanned at both.
    std::string north;
    std::string south;
    for (int person = 0; person < kPeople; ++person) {
        if (person % 3 != 2) {
            north += card_id(person) + "\r";
        }
        if (person % 3 != 0) {
            south += card_id(person) + "\r";
        }
    }
    std::thread north_scanner([&] { type_slowly(first, north, 2ms); });
    type_slowly(second, south, 2ms);
    north_scanner.join();
    const std::string last_north = card_id(kPeople - 2);
    const std::string last_south = card_id(kPeople - 1);
    EXPECT_TRUE(first.pty.shows("[" + last_north + "]-[Person_" + std::to_string(kPeople - 2) + "]"));
    EXPECT_TRUE(second.pty.shows("[" + last_south + "]-[Person_" + std::to_string(kPeople - 1) + "]"));
    EXPECT_TRUE(first.answers(".", "Scan->."));
    EXPECT_TRUE(first.pty.type(" "));
    EXPECT_TRUE(second.answers(".", "Scan->."));
    EXPECT_TRUE(second.pty.type(" "));
    EXPECT_EQ(testing::exit_code(first.program->wait()), 1);
    EXPECT_EQ(testing::exit_code(second.program->wait()), 1);
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of(std::string(kPeople, '1'), card_table(kPeople)));
    std::vector<std::string> journaled = marks_in_journal(dir.read("tolvank.log"));
    std::sort(journaled.begin(), journaled.end());
    std::vector<std::string> everyone;
    for (int person = 0; person < kPeople; ++person) {
        everyone.push_back(std::to_string(person) + ":1");
    }
    std::sort(everyone.begin(), everyone.end());
    EXPECT_EQ(journaled, everyone);  // each person once, at whichever desk came first
    // Each double is told at the desk that came second, with the other's name.
    std::size_t told = 0;
    for (const Desk* desk : {&first, &second}) {
        for (std::size_t at = 0; (at = desk->pty.shown.find("Already [Present]", at)) != std::string::npos; ++at) {
            ++told;
        }
    }
    EXPECT_EQ(told, std::size_t{kPeople / 3});
}

}  // namespace
}  // namespace tolvank
