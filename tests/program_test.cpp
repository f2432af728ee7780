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

#include "program_support.hpp"
#include "table_model.hpp"

namespace tolvank {
namespace {

using namespace std::string_literals;
using testing::check_run;
using testing::ProgramCase;
using testing::repeated;
using testing::run_program;
using testing::ScratchDir;
using testing::totals;

constexpr const char* kPrompt = testing::kDialoguePrompt;
constexpr const char* kQuit = "Input->\nQuit? (Y=SPC)\n";
constexpr const char* kTable = testing::kThreeEntries;
constexpr const char* kHeader = "No.\tID\tName\r\n";

// The listing of kTable with one mark ('0' or '1') for each entry.
std::string listing(const std::string& marks) {
    return kHeader + "0\t3A01\tAnna\t"s + marks[0] + "\r\n1\t3A02\tBjorn\t" + marks[1] + "\r\n2\t3B01\tCecilia\t" +
           marks[2] + "\r\n";
}

// The search for "b" on kTable, which finds Cecilia alone and asks for her mark.
std::string cecilia_asked(int mark) {
    return "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] " + std::to_string(mark) + "\n" + kPrompt;
}

constexpr const char* kCeciliaPresent = "\tPRESENTt: [3B01]-[Cecilia]\n";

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
         .listing = listing("000")},
        {.what = "double-byte names and CR LF lines pass through unchanged",
         .files = {{"t.tbl", double_byte}},
         .keys = "2+. ",
         .out = "Input->\n---<2>---\nMATCH(2): [3A02]-[\x8D\xB2\x93\xA1] 0\n"s + kPrompt +
                "\tPRESENTt: [3A02]-[\x8D\xB2\x93\xA1]\n" + kQuit,
         .err = totals(1, 1),
         .listing = kHeader + "0\t3A01\t\x93\x63\x92\x86\t0\r\n1\t3A02\t\x8D\xB2\x93\xA1\t1\r\n"s},
        {.what = "the most entries a table may hold",
         .files = {{"t.tbl", largest.table}},
         .keys = ". ",
         .out = kQuit,
         .err = totals(0, 32767),
         .listing = largest.listing},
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
              (std::map<std::string, std::string>{{"t.tbl", "<special>"}, {"tolvank.dat", largest.listing}}));
}

TEST(Keys, AtTheInputPrompt) {
    const std::string found_3 =
        "---<3>---\nMATCH(3): [3A01]-[Anna] 0\nMATCH(3): [3A02]-[Bjorn] 0\nMATCH(3): [3B01]-[Cecilia] 0\n";
    const std::string find_3a01 = "Input->\n" + found_3 +
                                  "Input->\n---<3a>---\nMATCH(3a): [3A01]-[Anna] 0\nMATCH(3a): [3A02]-[Bjorn] 0\n" +
                                  "Input->\n---<3a0>---\nMATCH(3a0): [3A01]-[Anna] 0\nMATCH(3a0): [3A02]-[Bjorn] 0\n" +
                                  "Input->\n---<3a01>---\nMATCH(3a01): [3A01]-[Anna] 0\n" + kPrompt;
    const std::string cecilia_absent =
        cecilia_asked(0) + "---- Already [Absent], really? (Y='-')\n\tABSENT: [3B01]-[Cecilia]\n";

    // Two entries of a 130-byte ID: every key up to the 127th narrows nothing, the 128th
    // empties the text and is dropped.
    const std::string long_id = repeated("A", 130);
    std::string up_to_127;
    for (std::size_t length = 1; length <= 127; ++length) {
        const std::string text = repeated("a", length);
        up_to_127 += "Input->\n---<" + text + ">---\nMATCH(" + text + "): [" + long_id + "]-[x] 0\nMATCH(" + text +
                     "): [" + long_id + "]-[y] 0\n";
    }

    const ProgramCase cases[] = {
        {.what = "quit at once", .keys = ". ", .out = kQuit, .err = totals(0, 3), .listing = listing("000")},
        {.what = "a whole session",
         .keys = "3\r.x3a01+b--. ",
         .out = "Input->\n" + found_3 + "Input->\n-BufferReset-\n" + kQuit + find_3a01 + "\tPRESENTt: [3A01]-[Anna]\n" +
                cecilia_absent + kQuit,
         .err = totals(1, 2),
         .listing = listing("100")},
        {.what = "Enter on an empty text resets too",
         .keys = "\r. ",
         .out = "Input->\n-BufferReset-\n"s + kQuit,
         .err = totals(0, 3),
         .listing = listing("000")},
        {.what = "a '.' inside a search is searched for; no match empties the text",
         .keys = "3.3.. ",
         .out = "Input->\n" + found_3 + "Input->\n---<3.>---\nInput->\n" + found_3 + "Input->\n---<3.>---\n" + kQuit,
         .err = totals(0, 3),
         .listing = listing("000")},
        {.what = "a special key's 0 searches the unchanged text",
         .keys = "\0. "s,
         .out =
             "Input->\n---<>---\nMATCH(): [3A01]-[Anna] 0\nMATCH(): [3A02]-[Bjorn] 0\nMATCH(): [3B01]-[Cecilia] 0\n"s +
             kQuit,
         .err = totals(0, 3),
         .listing = listing("000")},
        {.what = "a search text holds at most 127 keys",
         .files = {{"t.tbl", long_id + " x\n" + long_id + " y\n"}},
         .keys = repeated("a", 127) + "b. ",
         .out = up_to_127 + "Input->\n-BufferReset-\n" + kQuit,
         .err = totals(0, 2),
         .listing = kHeader + "0\t"s + long_id + "\tx\t0\r\n1\t" + long_id + "\ty\t0\r\n"},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// Keys that run out end the roll call as a quit would, with status 1, whatever waited
// for the next key; a dialogue left open changes no mark.
TEST(Keys, TheirEndInEachStateOfTheRollCall) {
    const std::string cecilia_marked = cecilia_asked(0) + kCeciliaPresent;
    const ProgramCase cases[] = {
        {.what = "no keys at all", .out = "Input->\n", .err = totals(0, 3), .listing = listing("000")},
        {.what = "at the prompt, after a mark",
         .keys = "b+",
         .out = cecilia_marked + "Input->\n",
         .err = totals(1, 2),
         .listing = listing("001")},
        {.what = "inside a search",
         .keys = "3",
         .out = "Input->\n---<3>---\nMATCH(3): [3A01]-[Anna] 0\nMATCH(3): [3A02]-[Bjorn] 0\n"
                "MATCH(3): [3B01]-[Cecilia] 0\nInput->\n",
         .err = totals(0, 3),
         .listing = listing("000")},
        {.what = "in the dialogue: cancelled, the mark kept",
         .keys = "b+b",
         .out = cecilia_marked + cecilia_asked(1) + "--- Cancel ---\nInput->\n",
         .err = totals(1, 2),
         .listing = listing("001")},
        {.what = "at the quit question",
         .keys = "b+.",
         .out = cecilia_marked + kQuit,
         .err = totals(1, 2),
         .listing = listing("001")},
    };
    for (const ProgramCase& c : cases) {
        check_run(c);
    }
}

// A megabyte of random keys with no quit in them (no space right after a '.'): the run
// must end when they do, with every entry listed and the marks as last announced.
TEST(Keys, AMegabyteOfRandomKeysEndsWithTheMarksLastAnnounced) {
    const testing::Entries entries = *testing::model_table(kTable);
    for (std::mt19937::result_type seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(seed);
        std::string keys = testing::random_bytes(1 << 20, seed);
        for (std::size_t at = keys.find(". "); at != std::string::npos; at = keys.find(". ", at)) {
            keys[at + 1] = 'x';
        }
        ScratchDir dir;
        dir.write("t.tbl", kTable);
        const testing::Run run = run_program(dir, {"t.tbl"}, {keys});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with("Input->\n"));
        std::string marks;
        for (const auto& [id, name] : entries) {
            const std::string entry = "[" + id + "]-[" + name + "]\n";
            const std::size_t present = run.out.rfind("\tPRESENTt: " + entry);
            const std::size_t absent = run.out.rfind("\tABSENT: " + entry);
            marks += present != std::string::npos && (absent == std::string::npos || present > absent) ? '1' : '0';
        }
        const auto present = static_cast<int>(std::count(marks.begin(), marks.end(), '1'));
        EXPECT_EQ(run.err, totals(present, 3 - present));
        EXPECT_EQ(dir.read("tolvank.dat"), testing::model_listing(entries, marks));
    }
}

}  // namespace
}  // namespace tolvank
