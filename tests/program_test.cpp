// Whole roll calls: the built program in a scratch directory, its keys on standard input,
// checked by its exit status, both outputs and every file it leaves. The loader's rules
// are tested in the roster's tests; here the tables are those the program must read whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "dialogue_cases.hpp"
#include "program_support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::check_run;
using testing::end_line;
using testing::journal_of;
using testing::listing_of;
using testing::mark_line;
using testing::ProgramCase;
using testing::repeated;
using testing::run_program;
using testing::ScratchDir;
using testing::start_line;
using testing::totals;

constexpr const char* kPrompt = testing::kDialoguePrompt;
constexpr const char* kQuit = "Input->\nQuit? (Y=SPC)\n";
constexpr const char* kTable = testing::kThreeEntries;
constexpr const char* kHeader = "No.\tID\tName\r\n";

// The most entries a table may hold, and the listing they give: far more than one read
// of the table, or one block of the listing, takes.
struct LargestTable {
    std::string table;
    std::string listing;
};

LargestTable largest_table() {
    LargestTable largest{"", kHeader};
    for (std::size_t i = 0; i < 32767; ++i) {
        const std::string n = std::to_string(i);
        largest.table += "ID" + n + "\tName" + n + "\r\n";
        largest.listing += n + "\tID" + n + "\tName" + n + "\t0\r\n";
    }
    return largest;
}

TEST(Tables, EveryTableIsReadWholeAndListed) {
    const LargestTable largest = largest_table();
    const std::string double_byte = "3A01 \x93\x63\x92\x86\r\n3A02 \x8D\xB2\x93\xA1\r\n\r\n";
    const ProgramCase cases[] = {
        {.what = "the default table",
         .files = {{"tolvank.tbl", kTable}},
         .args = {},
         .keys = ". ",
         .out = kQuit,
         .err = totals(0, 3),
         .listing = listing_of("000"),
         .journal = journal_of({start_line({.table_name = "tolvank.tbl"}), end_line(1, 0, 3)})},
        {.what = "double-byte names and CR LF lines pass through unchanged",
         .files = {{"t.tbl", double_byte}},
         .keys = "2+. ",
         .out = "Input->\n---<2>---\nMATCH(2): [3A02]-[\x8D\xB2\x93\xA1] 0\n"s + kPrompt +
                "\tPRESENTt: [3A02]-[\x8D\xB2\x93\xA1]\n" + kQuit,
         .err = totals(1, 1),
         .listing = kHeader + "0\t3A01\t\x93\x63\x92\x86\t0\r\n1\t3A02\t\x8D\xB2\x93\xA1\t1\r\n"s,
         .journal = journal_of({start_line({.table = double_byte, .entries = 2, .absent = 2}),
                                mark_line(1, 1, "3A02", 0, 1), end_line(1, 1, 1)})},
        {.what = "the most entries a table may hold",
         .files = {{"t.tbl", largest.table}},
         .keys = ". ",
         .out = kQuit,
         .err = totals(0, 32767),
         .listing = largest.listing,
         .journal = journal_of(
             {start_line({.table = largest.table, .entries = 32767, .absent = 32767}), end_line(1, 0, 32767)})},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// Writes `bytes` into the named pipe at `path` once a reader has opened it; false when
// none has within a few seconds, or the reader went away first.
bool write_into_pipe(const std::filesystem::path& path, std::string_view bytes) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO || std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Blocking from now on, and a reader gone makes the write fail rather than stop the test.
    fcntl(fd, F_SETFL, 0);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t written = 0;
    for (ssize_t wrote = 0; written < bytes.size(); written += static_cast<std::size_t>(wrote)) {
        if ((wrote = write(fd, bytes.data() + written, bytes.size() - written)) < 0) {
            break;
        }
    }
    close(fd);
    return written == bytes.size();
}

// A named pipe is read as it comes, never looked at as a file first, however many reads
// the table takes.
TEST(Tables, ReadsATableFromANamedPipe) {
    const LargestTable largest = largest_table();
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir.path / "t.tbl").c_str(), 0600), 0);
    bool written = false;
    std::thread writer([&] { written = write_into_pipe(dir.path / "t.tbl", largest.table); });
    const testing::Run run = run_program(dir, {"t.tbl"}, {". "});
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kQuit);
    EXPECT_EQ(run.err, totals(0, 32767));
    EXPECT_EQ(testing::files_in(dir),
              (std::map<std::string, std::string>{
                  {"t.tbl", "<special>"},
                  {"tolvank.dat", largest.listing},
                  {"tolvank.log", journal_of({start_line({.table = largest.table, .entries = 32767, .absent = 32767}),
                                              end_line(1, 0, 32767)})}}))
        << "the fingerprint is of the bytes the loader read from the pipe";
}

// Every roll call of the shared cases, as the built program takes it: the dialogue, the
// totals and the listing its marks give.
// The journal that a roll call on `table` with the dialogue `out` leaves: a mark line for
// each confirmation it printed, with the mark before it and after, as a model of the marks
// follows them.
std::string journal_of_dialogue(const std::string& table, const testing::Entries& entries, const std::string& out) {
    std::vector<int> marks(entries.size(), 0);
    std::vector<std::string> lines{testing::start_line(
        {.table = table, .entries = static_cast<int>(entries.size()), .absent = static_cast<int>(entries.size())})};
    for (std::size_t at = 0; (at = out.find("\n\t", at)) != std::string::npos; ++at) {
        const std::string_view rest = std::string_view(out).substr(at + 2);
        const int after = rest.starts_with("PRESENTt: [") ? 1 : rest.starts_with("ABSENT: [") ? 0 : -1;
        if (after < 0) {
            continue;
        }
        const std::string_view fields = rest.substr(rest.find('[') + 1, rest.find('\n') - rest.find('[') - 2);
        for (std::size_t entry = 0; entry < entries.size(); ++entry) {
            if (fields == entries[entry].first + "]-[" + entries[entry].second) {
                lines.push_back(
                    testing::mark_line(1, static_cast<int>(entry), entries[entry].first, marks[entry], after));
                marks[entry] = after;
                break;
            }
        }
    }
    const auto present = static_cast<int>(std::count(marks.begin(), marks.end(), 1));
    lines.push_back(testing::end_line(1, present, static_cast<int>(marks.size()) - present));
    return testing::journal_of(lines);
}

TEST(Keys, EveryDialogueCase) {
    for (const testing::DialogueCase& d : testing::dialogue_cases()) {
        const std::optional<testing::Entries> entries = testing::model_table(d.table);
        ASSERT_TRUE(entries.has_value()) << d.what;
        const auto present = static_cast<int>(std::count(d.marks.begin(), d.marks.end(), '1'));
        check_run({.what = d.what,
                   .files = {{"t.tbl", d.table}},
                   .keys = d.keys,
                   .out = d.out,
                   .err = totals(present, static_cast<int>(d.marks.size()) - present),
                   .listing = testing::model_listing(*entries, d.marks),
                   .journal = journal_of_dialogue(d.table, *entries, d.out)});
    }
}

}  // namespace
}  // namespace tolvank
