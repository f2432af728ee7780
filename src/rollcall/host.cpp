#include "rollcall/host.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace tolvank {

namespace {

struct Terminal {
    bool saved = false;
    bool in_key_mode = false;
    int fd = -1;
    termios before{};
    termios keys{};
};

// Process-wide because the exit hook and the stop handling take no arguments.
Terminal terminal;

volatile std::sig_atomic_t end_signalled = 0;
volatile std::sig_atomic_t stop_signalled = 0;
volatile std::sig_atomic_t continue_signalled = 0;

bool catching_signals = false;
sigset_t mask_while_waiting;

// Static because stdio writes the last block after main has returned.
char output_block[512];

void note_signal(int number) {
    if (number == SIGTSTP) {
        stop_signalled = 1;
    } else if (number == SIGCONT) {
        continue_signalled = 1;
    } else {
        end_signalled = 1;
    }
}

void set_terminal(const termios& settings) {
    tcsetattr(terminal.fd, TCSANOW, &settings);
}

void catch_signal(int number, bool unless_ignored) {
    struct sigaction action {};
    sigaction(number, nullptr, &action);
    if (unless_ignored && action.sa_handler == SIG_IGN) {
        return;  // as under nohup: whoever started us wants it ignored
    }
    action.sa_handler = note_signal;
    action.sa_flags = 0;  // no restart: the wait must return to look at the flags
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Stops as SIGTSTP would, with the terminal as it was before; back in key mode after.
void stop_until_continued() {
    const bool was_in_key_mode = terminal.in_key_mode;
    if (was_in_key_mode) {
        set_terminal(terminal.before);
    }
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    std::raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    catch_signal(SIGTSTP, false);
    if (was_in_key_mode) {
        set_terminal(terminal.keys);
    }
}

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
    if (!terminal.saved) {
        terminal.saved = true;
        terminal.fd = fd;
        terminal.before = settings;
        std::atexit(restore_terminal);
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    terminal.keys = settings;
    terminal.in_key_mode = tcsetattr(fd, TCSANOW, &settings) == 0;
    return terminal.in_key_mode;
}

void restore_terminal() {
    if (terminal.in_key_mode) {
        set_terminal(terminal.before);
        terminal.in_key_mode = false;
    }
}

void catch_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : {SIGHUP, SIGTERM, SIGINT}) {
        catch_signal(number, true);
        sigaddset(&held, number);
    }
    for (const int number : {SIGTSTP, SIGCONT}) {
        catch_signal(number, false);
        sigaddset(&held, number);
    }
    sigprocmask(SIG_BLOCK, &held, &mask_while_waiting);
    catching_signals = true;
}

Wait wait_for_input(int fd, int timeout_ms) {
    pollfd input{fd, POLLIN, 0};
    const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const int ready =
        ppoll(&input, 1, timeout_ms < 0 ? nullptr : &limit, catching_signals ? &mask_while_waiting : nullptr);
    if (ready == 0) {
        return Wait::timed_out;
    }
    if (ready < 0 && errno == EINTR) {
        return Wait::interrupted;
    }
    return Wait::ready;  // readable, at its end, or failed: the read will tell
}

bool keys_may_continue() {
    if (stop_signalled != 0) {
        stop_signalled = 0;
        stop_until_continued();
    }
    if (continue_signalled != 0) {
        continue_signalled = 0;
        if (terminal.in_key_mode) {
            set_terminal(terminal.keys);  // whoever stopped us may have changed it
        }
    }
    return end_signalled == 0;
}

}  // namespace tolvank
