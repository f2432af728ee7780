/*
 * Builds the class data that the desk tests type and expect, and launches desks on
 * pseudo-terminals. The table and the expected match lines take IDs and names from the same
 * helpers, so they agree.
 */
#include "desk_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tolvank::testing {

std::string id_of(int person) {
    // Pads to two digits, so 7 gives 3A07 and 12 gives 3A12.
    return "3A" + std::string(person < 10 ? "0" : "") + std::to_string(person);
}

std::string name_of(int person) {
    return "Name" + std::to_string(person) + "_of_the_class_of_twenty";
}

std::string class_table(int people) {
    std::string table;
    for (int i = 1; i <= people; ++i) {
        table += id_of(i) + " " + name_of(i) + "\n";
    }
    return table;
}

std::string match_line(int person, int mark) {
    return "MATCH(" + id_of(person) + "): [" + id_of(person) + "]-[" + name_of(person) + "] " + std::to_string(mark);
}

Desk::Desk(const ScratchDir& dir, const std::vector<std::string>& args, const DeskStart& start) {
    std::vector<std::string> env = kPlainScreen;
    env.insert(env.end(), start.env.begin(), start.env.end());
    Launch launch{.dir = dir.path,
                  .args = args,
                  .in = pty.terminal,
                  .out = pty.terminal,
                  .err = pty.terminal,
                  .program = start.program,
                  .env = env};
    if (!start.shell_prefix.empty()) {
        // With exec the program replaces the shell, so signals and the exit status are the desk's
        // own, under limits the prefix set.
        std::string command = start.shell_prefix + " exec '" + start.program.string() + "'";
        for (const std::string& arg : args) {
            command += " '" + arg + "'";
        }
        launch.args = {"-c", command};
        launch.program = "/bin/sh";
    }
    program.emplace(launch);
}

int Desk::quit() {
    EXPECT_TRUE(pty.answers(". ", "Quit? (Y=SPC)"));
    return exit_code(program->wait());
}

// Opened without O_CREAT: a desk must have made the journal first.
MarkLockHolder::MarkLockHolder(const ScratchDir& dir)
    : fd(open((dir.path / "tolvank.log").c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(set(F_WRLCK), 0) << "a desk holds the mark lock";
}

MarkLockHolder::~MarkLockHolder() {
    // Closing the only descriptor of this open file description drops its lock.
    close(fd);
}

int MarkLockHolder::set(short type) const {
    // Zeroed because open file description locks require l_pid to be 0.
    flock mark{};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = 8192;
    mark.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &mark);
}

}  // namespace tolvank::testing
