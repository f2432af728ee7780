// The manual page: it renders without a warning, its DIAGNOSTICS section holds every text
// that the program can print, and its EXIT STATUS section is the program's list of exit
// statuses, so the page cannot fall behind the code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/texts.hpp"
#include "program_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = TOLVANK_SOURCE_DIR;
// Built from kSource, so it must stay below it: namespace-scope objects in one file are
// initialised in the order they are written.
const fs::path kPage = kSource / "man" / "tolvank.1";

bool have_groff() {
    return std::system("command -v groff >/dev/null 2>&1") == 0;
}

// Only standard output is captured, unless the command redirects its errors with 2>&1. The exit
// status is dropped, so a command that fails shows only by what it did or did not print.
std::string output_of(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    char piece[4096];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) {
        output.append(piece, got);
    }
    pclose(pipe);
    return output;
}

// Turns each run of white space into one space and leaves none at either end, so that text
// compares equal however it was wrapped or indented: "\n  a \t b\n" becomes "a b".
std::string collapsed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!space) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The page rendered on lines too long to break, without hyphens.
std::string unbroken_page() {
    // The -P options go to the terminal driver and turn off colour escapes and overstruck bold and
    // underline, which would otherwise split the words that the tests search for.
    return output_of("groff -man -Tascii -P-cbu -rHY=0 -rLL=300n '" + kPage.string() + "' 2>/dev/null");
}

TEST(ManualPage, RendersWithoutWarnings) {
    if (!have_groff()) {
        GTEST_SKIP() << "groff is not on this machine";
    }
    // -z drops the rendered page and 2>&1 sends the warnings down the pipe, so empty output means
    // that groff had nothing to report.
    EXPECT_EQ(output_of("groff -ww -z -man '" + kPage.string() + "' 2>&1"), "");
    const std::string page = output_of("groff -man -Tascii -P-cbu '" + kPage.string() + "' 2>/dev/null");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "ENVIRONMENT", "EXIT STATUS",
                                "DIAGNOSTICS", "EXAMPLES", "NOTES"}) {
        EXPECT_NE(page.find(std::string("\n").append(section).append("\n")), std::string::npos) << section;
    }
}

TEST(ManualPage, ListsEveryMessageOfTheProgram) {
    if (!have_groff()) {
        GTEST_SKIP() << "groff is not on this machine";
    }
    const std::string page = unbroken_page();
    const std::size_t start = page.find("\nDIAGNOSTICS\n");
    const std::size_t end = page.find("\nEXAMPLES\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string diagnostics = collapsed(page.substr(start, end - start));
    const std::regex conversion(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(z|l|ll|h)?[cdsuxX])");
    for (const std::string text : tolvank::text::kEveryText) {
        // The -1 picks the text between the conversions: "%d of %s left" gives "", " of " and "
        // left". The iterator refers to both text and conversion, so both must be named objects
        // that outlive it.
        for (std::sregex_token_iterator it(text.begin(), text.end(), conversion, -1), end_pieces; it != end_pieces;
             ++it) {
            const std::string piece = collapsed(it->str());
            // A piece of one character, such as a closing bracket, would be found almost anywhere
            // and prove nothing.
            if (piece.size() >= 2) {
                EXPECT_NE(diagnostics.find(piece), std::string::npos) << "not in DIAGNOSTICS: '" << piece << "'";
            }
        }
    }
}

// The entries of the EXIT STATUS section as (status, paragraph): each starts with its
// status as the tag of an indented paragraph.
std::vector<std::pair<int, std::string>> exit_status_entries(const std::string& page) {
    const std::size_t start = page.find("\nEXIT STATUS\n");
    const std::size_t end = page.find("\nDIAGNOSTICS\n");
    std::vector<std::pair<int, std::string>> entries;
    if (start == std::string::npos || end == std::string::npos) {
        return entries;
    }
    // Exactly seven spaces and then a digit mark a tag; a paragraph's further lines are indented
    // deeper, so one that begins with a number is not taken for a new status.
    const std::regex tagged(R"(^ {7}([0-9]+) +(.*)$)");
    std::istringstream section(page.substr(start, end - start));
    std::smatch match;
    for (std::string line; std::getline(section, line);) {
        // The heading and the blank lines before the first tag match neither branch and are passed
        // over.
        if (std::regex_match(line, match, tagged)) {
            entries.emplace_back(std::stoi(match[1]), match[2]);
        } else if (!entries.empty() && !collapsed(line).empty()) {
            entries.back().second += " " + line;  // a paragraph that went on
        }
    }
    for (auto& [status, paragraph] : entries) {
        paragraph = collapsed(paragraph);
    }
    return entries;
}

TEST(ManualPage, ItsExitStatusesAreTheProgramsList) {
    if (!have_groff()) {
        GTEST_SKIP() << "groff is not on this machine";
    }
    std::vector<std::pair<int, std::string>> listed;
    listed.reserve(tolvank::text::kExitCases.size());
    for (const tolvank::text::ExitCase& exit_case : tolvank::text::kExitCases) {
        // The page ends each paragraph with a full stop, which the program's list leaves out.
        listed.emplace_back(exit_case.status, collapsed(exit_case.when) + ".");
    }
    // Compared as vectors, so order and repeated statuses count too.
    EXPECT_EQ(exit_status_entries(unbroken_page()), listed);
}

// --help ends with the same list, one status a line, wrapped to fit 80 columns.
TEST(Help, ItsExitStatusesAreTheProgramsList) {
    tolvank::testing::ScratchDir dir;
    const tolvank::testing::Run help = tolvank::testing::run_program(dir, {"--help"}, {});
    ASSERT_EQ(help.status, 0);
    const std::size_t start = help.out.find("\nExit status:\n");
    ASSERT_NE(start, std::string::npos);
    std::vector<std::pair<int, std::string>> shown;
    // 14 is the length of "\nExit status:\n", so reading starts at the first entry.
    std::istringstream lines(help.out.substr(start + 14));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
        // An entry is two spaces, one digit, two spaces and its text: "  4  Text" gives 4 and
        // "Text". A status of two digits would not match and would fail below as a badly indented
        // continuation.
        if (line.size() > 5 && line.starts_with("  ") && line[2] != ' ' && line.substr(3, 2) == "  ") {
            shown.emplace_back(line[2] - '0', line.substr(5));
        } else {
            // Stops before back() is called on an empty list when the first line is no entry.
            ASSERT_FALSE(shown.empty()) << line;
            EXPECT_TRUE(line.starts_with("     ") && line[5] != ' ') << line;
            shown.back().second += " " + line.substr(5);
        }
    }
    std::vector<std::pair<int, std::string>> listed;
    listed.reserve(tolvank::text::kExitCases.size());
    for (const tolvank::text::ExitCase& exit_case : tolvank::text::kExitCases) {
        listed.emplace_back(exit_case.status, exit_case.when);
    }
    EXPECT_EQ(shown, listed);
}

}  // namespace
