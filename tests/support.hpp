#pragma once

// Support for the unit tests: streams, keys and rosters made from bytes, and a scratch
// directory. Whatever runs the built program is in program_support.hpp.

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_source.hpp"
#include "core/roster.hpp"

namespace tolvank::testing {

// A memory file holding `bytes`, read from its start; and a stream on one.
int memory_file(std::string_view bytes);
std::FILE* stream_of(std::string_view bytes);

// Keys taken one byte each from `bytes`, then kEndOfKeys.
struct KeyString {
    std::string bytes;
    std::size_t next = 0;
};

KeySource key_source_of(KeyString& keys);

// Loads `roster` from `stream` as the program loads a table, through the store's source of
// its bytes, and closes the stream; true when the table loaded.
bool load_stream(Roster& roster, std::FILE* stream);

// A roster loaded from table bytes; the test fails when the table is rejected.
Roster roster_of(std::string_view table);

// Collects what is written to `stream` until take() closes it.
struct Capture {
    Capture();
    ~Capture();  // closes the stream when take() has not
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::string take();
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream;
};

// Standard error caught in a memory file while the record lives. `dialogue` writes into
// the same file and holds its bytes until it is flushed, as standard output does, so that
// the order of a message and the dialogue around it shows.
struct CaughtErrors {
    CaughtErrors();
    ~CaughtErrors();
    CaughtErrors(const CaughtErrors&) = delete;
    CaughtErrors& operator=(const CaughtErrors&) = delete;
    std::string take() const;  // the file's bytes so far, the dialogue flushed first
    int saved = -1;
    int caught = -1;
    std::FILE* dialogue = nullptr;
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

std::string repeated(std::string_view piece, std::size_t times);

// `size` bytes from a generator seeded with `seed`: any byte, or only those of `alphabet`.
std::string random_bytes(std::size_t size, std::mt19937::result_type seed, std::string_view alphabet = {});

// A table for the search's tests, its IDs from bytes that fold, bytes that do not and
// controls: `entries` lines, each ID of 1 to `longest_id` bytes, each name "n" and its
// entry's number and fewer than `longest_name` 'x's after that; every second line ends in
// CR LF. `pick` gives more bytes of the IDs' kinds, for search texts.
struct SearchTable {
    std::string table;
    std::vector<std::string> names;  // as the table has them, entry by entry
};

std::string search_bytes(std::mt19937& random, std::size_t length);
SearchTable search_table(std::mt19937& random, std::size_t entries, std::size_t longest_id, std::size_t longest_name);

// The `search`-th text of a round on `roster`, of at most `longest` bytes: every second
// taken from an ID, so that long ones match too, every fourth empty (everyone, as after
// a special key), the others of search_bytes().
std::string search_text(std::mt19937& random, const Roster& roster, std::size_t longest, int search);

// Texts of the program that many tests expect.
inline constexpr const char* kDialoguePrompt = "(Present = +, Absent = -, Cancel = SPC)\n";
inline constexpr const char* kThreeEntries = "3A01 Anna\n3A02 Bjorn\n3B01 Cecilia\n";

}  // namespace tolvank::testing
