#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "roster/key_source.hpp"
#include "roster/roster.hpp"

// Defined when the program under test, built as the tests are, runs under
// AddressSanitizer, whose shadow memory does not fit under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANK_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANK_NO_ADDRESS_LIMIT 1
#endif
#endif

namespace tolvank::testing {

// A stream positioned at the start of `bytes`.
std::FILE* stream_of(std::string_view bytes);

// Keys taken one byte each from `bytes`, then kEndOfKeys.
struct KeyString {
    std::string bytes;
    std::size_t next = 0;
};

KeySource key_source_of(KeyString& keys);

// A roster loaded from table bytes; the test fails when the table is rejected.
Roster roster_of(std::string_view table);

// Collects what is written to `stream` until take() closes it.
struct Capture {
    Capture();
    std::string take();
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream;
};

// A fresh directory, removed with everything in it by the destructor.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;
    std::filesystem::path path;
};

// What one run of the built program left behind.
struct Run {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string keys;               // standard input
    std::size_t address_limit = 0;  // RLIMIT_AS in bytes, 0 for none
};

// Runs the program in `dir` with `args` and waits for it; one still running after a
// minute is killed, and the test fails.
Run run_program(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options);

std::string repeated(std::string_view piece, std::size_t times);

// `size` bytes from a generator seeded with `seed`: any byte, or only those of `alphabet`.
std::string random_bytes(std::size_t size, std::mt19937::result_type seed, std::string_view alphabet = {});

// Texts of the program that many tests expect.
inline constexpr const char* kDialoguePrompt = "(Present = +, Absent = -, Cancel = SPC)\n";
inline constexpr const char* kThreeEntries = "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n";

// What standard error shows at the end of a roll call.
std::string totals(int present, int absent);

// Every file of the directory with its bytes, links not followed: a link as "-> target",
// a directory as "<directory>", a pipe or device as "<special>".
std::map<std::string, std::string> files_in(const ScratchDir& dir);

// One run of the built program in a fresh directory, and everything it must leave there:
// what it was given, unchanged, and the listing.
struct ProgramCase {
    const char* what = "";
    std::map<std::string, std::string> files{{"t.tbl", kThreeEntries}};  // written into the directory first
    std::vector<std::string> directories{};                              // made there too
    std::map<std::string, std::string> symlinks{};                       // name -> target
    std::vector<std::string> args{"t.tbl"};
    std::string keys{};
    int status = 1;
    std::string out{};
    std::string err{};
    std::optional<std::string> listing{};  // tolvank.dat as the run leaves it; nothing: the run makes none
};

// Runs the case and compares the exit status, both outputs and every file in the directory.
void check_run(const ProgramCase& c);

// The settings of the terminal on `fd` (a test failure when there are none), and whether
// two settings agree in every flag and control character: a run must leave them as it
// found them.
termios terminal_settings(int fd);
bool same_settings(const termios& a, const termios& b);

}  // namespace tolvank::testing
