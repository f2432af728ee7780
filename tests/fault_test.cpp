#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::Entries;
using testing::model_listing;
using testing::model_table;
using testing::repeated;
using testing::run_program;
using testing::ScratchDir;
using testing::totals;

constexpr const char* kTable = testing::kThreeEntries;
constexpr const char* kPrompt = testing::kDialoguePrompt;
constexpr const char* kAbnormal = "Abnormal TBL file.\n";

std::string random_bytes(std::size_t size, std::mt19937::result_type seed, std::string_view alphabet = {}) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        const auto pick = random();
        byte = alphabet.empty() ? static_cast<char>(pick & 0xFF) : alphabet[pick % alphabet.size()];
    }
    return bytes;
}

struct Fault {
    const char* what;
    std::function<void(const ScratchDir&)> set_up;
    std::string keys;
    int status;
    std::optional<std::string> out;  // nothing: not checked
    std::string err;
    std::string listing;
};

void check(const Fault& fault) {
    SCOPED_TRACE(fault.what);
    ScratchDir dir;
    fault.set_up(dir);
    const testing::Run run = run_program(dir, {"t.tbl"}, {fault.keys});
    EXPECT_EQ(run.status, fault.status);
    if (fault.out.has_value()) {
        EXPECT_EQ(run.out, *fault.out);
    }
    EXPECT_EQ(run.err, fault.err);
    if (!std::filesystem::is_directory(dir.path / "tolvank.dat") &&
        !std::filesystem::is_symlink(dir.path / "tolvank.dat")) {
        EXPECT_EQ(dir.read("tolvank.dat"), fault.listing);
    }
}

std::function<void(const ScratchDir&)> table(std::string bytes) {
    return [bytes = std::move(bytes)](const ScratchDir& dir) { dir.write("t.tbl", bytes); };
}

TEST(Faults, FilesAndTables) {
    const std::string three_entries = model_listing(*model_table(kTable), "000");
    const Fault faults[] = {
        {"the listing on a full disk",
         [](const ScratchDir& dir) {
             dir.write("t.tbl", kTable);
             std::filesystem::create_symlink("/dev/full", dir.path / "tolvank.dat");
         },
         "b+. ", 4,
         "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] 0\n"s + kPrompt +
             "\tPRESENTt: [3B01]-[Cecilia]\nInput->\nQuit? (Y=SPC)\n",
         totals(1, 2) + "File can not write.(tolvank.dat)\n", ""},
        {"the listing path a directory",
         [](const ScratchDir& dir) {
             dir.write("t.tbl", kTable);
             std::filesystem::create_directory(dir.path / "tolvank.dat");
         },
         ". ", 4, "", "File can not open.(tolvank.dat)\n", ""},
        {"the table path a directory",
         [](const ScratchDir& dir) { std::filesystem::create_directory(dir.path / "t.tbl"); }, ". ", 3, "",
         "File can not open.(t.tbl)\n", ""},
    };
    for (const Fault& fault : faults) {
        check(fault);
    }
}

TEST(Faults, KeysThatEndInEachStateOfTheDialogue) {
    const std::string found = "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] ";
    const std::string present = "\tPRESENTt: [3B01]-[Cecilia]\n";
    const std::string cancel = "--- Cancel ---\nInput->\n";
    const std::string listing_0 = model_listing(*model_table(kTable), "000");
    const std::string listing_1 = model_listing(*model_table(kTable), "001");
    const Fault faults[] = {
        {"at the prompt", table(kTable), "b+", 1, found + "0\n" + kPrompt + present + "Input->\n", totals(1, 2),
         listing_1},
        {"at the quit question", table(kTable), "b+.", 1,
         found + "0\n" + kPrompt + present + "Input->\nQuit? (Y=SPC)\n", totals(1, 2), listing_1},
        {"in the dialogue", table(kTable), "b", 1, found + "0\n" + kPrompt + cancel, totals(0, 3), listing_0},
        {"inside a search", table(kTable), "3", 1, std::nullopt, totals(0, 3), listing_0},
    };
    for (const Fault& fault : faults) {
        check(fault);
    }
}

// A megabyte of random keys with no quit in them (no space right after a '.'): the run
// must end when they do, with every entry listed and the marks as last announced.
TEST(Faults, AMegabyteOfRandomKeys) {
    for (std::mt19937::result_type seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(seed);
        std::string keys = random_bytes(1 << 20, seed);
        for (std::size_t at = keys.find(". "); at != std::string::npos; at = keys.find(". ", at)) {
            keys[at + 1] = 'x';
        }
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        const testing::Run run = run_program(dir, {"t.tbl"}, {keys});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with("Input->\n"));
        const Entries entries = *model_table(kTable);
        std::string marks;
        for (const auto& [id, name] : entries) {
            const std::string entry = "[" + id + "]-[" + name + "]\n";
            const std::size_t present = run.out.rfind("\tPRESENTt: " + entry);
            const std::size_t absent = run.out.rfind("\tABSENT: " + entry);
            marks += present != std::string::npos && (absent == std::string::npos || present > absent) ? '1' : '0';
        }
        const auto present = static_cast<int>(std::count(marks.begin(), marks.end(), '1'));
        EXPECT_EQ(run.err, totals(present, 3 - present));
        EXPECT_EQ(dir.read("tolvank.dat"), model_listing(entries, marks));
    }
}

}  // namespace
}  // namespace tolvank
