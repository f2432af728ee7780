#include "rollcall/host.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tolvank {

namespace {

struct SavedTerminal {
    bool saved = false;
    int fd = -1;
    termios settings{};
};

// Process-wide because the exit hook that restores it takes no arguments.
SavedTerminal saved_terminal;

// Static because stdio writes the last block after main has returned.
char output_block[512];

}  // namespace

void set_up_standard_output() {
    if (isatty(STDOUT_FILENO) != 0) {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    } else {
        std::setvbuf(stdout, output_block, _IOFBF, sizeof output_block);
    }
}

bool enter_key_mode(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    if (!saved_terminal.saved) {
        saved_terminal = {true, fd, settings};
        std::atexit(restore_terminal);
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

void restore_terminal() {
    if (saved_terminal.saved) {
        tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.settings);
    }
}

}  // namespace tolvank
