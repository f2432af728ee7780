// The manual page: it renders without a warning, and its DIAGNOSTICS section holds every
// text that the program can print, so the page cannot fall behind the code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/texts.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = TOLVANK_SOURCE_DIR;
const fs::path kPage = kSource / "man" / "tolvank.1";

bool have_groff() {
    return std::system("command -v groff >/dev/null 2>&1") == 0;
}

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

TEST(ManualPage, RendersWithoutWarnings) {
    if (!have_groff()) {
        GTEST_SKIP() << "groff is not on this machine";
    }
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
    const std::string page =
        output_of("groff -man -Tascii -P-cbu -rHY=0 -rLL=300n '" + kPage.string() + "' 2>/dev/null");
    const std::size_t start = page.find("\nDIAGNOSTICS\n");
    const std::size_t end = page.find("\nEXAMPLES\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string diagnostics = collapsed(page.substr(start, end - start));
    const std::regex conversion(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(z|l|ll|h)?[cdsuxX])");
    for (const std::string text : tolvank::text::kEveryText) {
        for (std::sregex_token_iterator it(text.begin(), text.end(), conversion, -1), end_pieces; it != end_pieces;
             ++it) {
            const std::string piece = collapsed(it->str());
            if (piece.size() >= 2) {
                EXPECT_NE(diagnostics.find(piece), std::string::npos) << "not in DIAGNOSTICS: '" << piece << "'";
            }
        }
    }
}

}  // namespace
