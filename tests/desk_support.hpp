#pragma once

// One desk of a roll call for the tests of several desks: the built program on a
// pseudo-terminal of its own, started in a directory, and the class its tables hold.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program_support.hpp"

namespace tolvank::testing {

// Person 1 to 99 as "3A01" to "3A99", and a name long enough that the listing of twenty
// passes 512 bytes well before its end.
std::string id_of(int person);
std::string name_of(int person);

// A class of `people`, 3A01 onwards, one per line: among twenty or fewer no ID lies inside another.
std::string class_table(int people = 20);

// The line a search for a whole ID shows for the person with `mark`.
std::string match_line(int person, int mark);

// The plain screen, which the expectations spell out: no highlight, no hints.
inline const std::vector<std::string> kPlainScreen = {"NO_COLOR=1", "TOLVANK_HINTS=0"};

// How a desk is started beyond its arguments: by /bin/sh after `shell_prefix` (a ulimit),
// with more of the environment, or as another build of the program.
struct DeskStart {
    std::string shell_prefix{};
    std::vector<std::string> env{};  // after kPlainScreen, as Launch's
    std::filesystem::path program = program_path();
};

struct Desk {
    Desk(const ScratchDir& dir, const std::vector<std::string>& args, const DeskStart& start = {});
    // Types `keys` and waits for `answer` after what the screen showed before.
    bool answers(std::string_view keys, std::string_view answer) {
        return pty.answers(keys, answer);
    }
    // Quits at the question and returns the exit status.
    int quit();

    Pty pty{Pty::raw};
    std::optional<Program> program;
};

// The mark lock (byte 8192 of the journal) held by the test itself, as by a desk in the
// middle of a mark, until it goes.
struct MarkLockHolder {
    explicit MarkLockHolder(const ScratchDir& dir);
    ~MarkLockHolder();
    MarkLockHolder(const MarkLockHolder&) = delete;
    MarkLockHolder& operator=(const MarkLockHolder&) = delete;
    int set(short type) const;  // F_WRLCK or F_UNLCK, without waiting: 0 or -1
    int fd = -1;
};

}  // namespace tolvank::testing
