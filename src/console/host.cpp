// The platform's room: terminal modes, signals, the standard streams' buffering, and
// the waits for input, with each departure from the usual recipe and its reason.
#include "console/host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace tolvank {

namespace {

// Signal handlers put the terminal back too: `before` and `keys` are set before
// `in_key_mode` says that they apply.
struct Terminal {
    bool saved = false;
    volatile std::sig_atomic_t in_key_mode = 0;
    int fd = -1;
    termios before{};
    termios keys{};
};

// Standard output or standard error. `may_wait` when its writes block and it is a pipe, a
// FIFO, a socket or a terminal: a reader that takes nothing, or a stalled connection,
// can hold such a write up for ever.
struct Output {
    int fd = -1;
    bool may_wait = false;
    int flags = 0;                                 // its file status flags at the start
    volatile std::sig_atomic_t waits_no_more = 0;  // O_NONBLOCK added after an end signal
};

// Process-wide because signal handlers and exit hooks take no arguments.
Terminal terminal;
std::array<Output, 2> outputs{{{STDOUT_FILENO}, {STDERR_FILENO}}};

volatile std::sig_atomic_t end_signalled = 0;
volatile std::sig_atomic_t stop_signalled = 0;
volatile std::sig_atomic_t continue_signalled = 0;

// The signals that the key reader acts on; held only while it looks at their flags
// before a wait. The end signals among them are held again at exit.
sigset_t taken_at_keys;
sigset_t ending;
bool catching_signals = false;

// Static because stdio writes the last block after main has returned.
char output_block[512];

void set_terminal(const termios& settings) {
    tcsetattr(terminal.fd, TCSANOW, &settings);
}

// Gives back the blocking writes that an end signal took from the outputs: others may
// write to the same pipe or terminal.
void put_back_output_flags() {
    for (Output& output : outputs) {
        if (output.waits_no_more != 0) {
            fcntl(output.fd, F_SETFL, output.flags);
            output.waits_no_more = 0;
        }
    }
}

// Once the last block has gone out, or been dropped. The block goes out here rather than
// after the exit hooks, where an end signal that frees it would leave the output without
// waits; the end signals are held from then on, so none can take the waits away again.
void put_back_output_at_exit() {
    std::fflush(stdout);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    put_back_output_flags();
}

// Installed without SA_RESTART, so that a write of the dialogue waiting on a full pipe or
// terminal returns; no later signal would ever free it. The write stdio then retries, and every
// one after it, takes what fits and drops the rest, since the output no longer blocks;
// so do the totals.
void note_end(int /*number*/) {
    const int saved_errno = errno;
    end_signalled = 1;
    for (Output& output : outputs) {
        if (output.may_wait && output.waits_no_more == 0) {
            output.waits_no_more = 1;
            fcntl(output.fd, F_SETFL, output.flags | O_NONBLOCK);
        }
    }
    errno = saved_errno;
}

void note_stop_or_continue(int number) {
    if (number == SIGTSTP) {
        stop_signalled = 1;
    } else {
        continue_signalled = 1;
    }
}

// Puts back what the program changed outside itself, then dies of the same signal by its
// default action, so that whoever waits for the program sees the real cause. The
// listing is current already. Every other signal is held while this runs, so that none
// changes the terminal or the output again.
void end_by_signal(int number) {
    restore_terminal();
    put_back_output_flags();
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(number, &by_default, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(number);
}

void catch_signal(int number, void (*handler)(int), int flags, bool unless_ignored) {
    struct sigaction action {};
    sigaction(number, nullptr, &action);
    if (unless_ignored && action.sa_handler == SIG_IGN) {
        return;  // as under nohup, or for a background job: whoever started us wants it ignored
    }
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigfillset(&action.sa_mask);  // one handler at a time: each reads what another may change
    sigaction(number, &action, nullptr);
}

// Stops as SIGTSTP would, with the terminal as it was before; back in key mode after.
void stop_until_continued() {
    const bool was_in_key_mode = terminal.in_key_mode != 0;
    if (was_in_key_mode) {
        set_terminal(terminal.before);
    }
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);  // the process stops here until SIGCONT
    catch_signal(SIGTSTP, note_stop_or_continue, SA_RESTART, false);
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
    std::atomic_signal_fence(std::memory_order_release);  // the settings are in place for a handler
    terminal.in_key_mode = 1;                             // before the change, so that a signal in between puts it back
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        terminal.in_key_mode = 0;
    }
    return terminal.in_key_mode != 0;
}

void restore_terminal() {
    if (terminal.in_key_mode != 0) {
        set_terminal(terminal.before);
        terminal.in_key_mode = 0;
    }
}

void ignore_file_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void catch_signals() {
    bool any_may_wait = false;
    for (Output& output : outputs) {
        struct stat status {};
        if (fstat(output.fd, &status) == 0 &&
            (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || isatty(output.fd) != 0)) {
            output.flags = fcntl(output.fd, F_GETFL);
            output.may_wait = output.flags >= 0 && (output.flags & O_NONBLOCK) == 0;
            any_may_wait = any_may_wait || output.may_wait;
        }
    }
    if (any_may_wait) {
        std::atexit(put_back_output_at_exit);
    }
    sigemptyset(&taken_at_keys);
    sigemptyset(&ending);
    for (const int number : {SIGHUP, SIGTERM, SIGINT}) {
        catch_signal(number, note_end, 0, true);
        sigaddset(&taken_at_keys, number);
        sigaddset(&ending, number);
    }
    // Restarted, so that a stop or a continue never cuts a write of the dialogue short:
    // stdio would drop the block.
    for (const int number : {SIGTSTP, SIGCONT}) {
        catch_signal(number, note_stop_or_continue, SA_RESTART, false);
        sigaddset(&taken_at_keys, number);
    }
    sigprocmask(SIG_UNBLOCK, &taken_at_keys, nullptr);  // whatever mask we were started with
    catching_signals = true;
    // A reader that has gone, such as `head`, is no reason to end a roll call: the
    // dialogue's writes fail quietly from then on, as on a full disk, and the listing and
    // the totals are written as usual.
    std::signal(SIGPIPE, SIG_IGN);
    // The rest of the signals that end a process by default, except the program's own
    // faults, which are left to their default and to whatever debugs them.
    for (const int number : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR}) {
        catch_signal(number, end_by_signal, 0, true);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        catch_signal(number, end_by_signal, 0, true);
    }
}

Wait wait_for_input(int fd, int timeout_ms) {
    // The race-free recipe: hold the signals, look at what they noted, then wait in
    // ppoll, which lets them in only while it waits. One that comes after the look is
    // held until the wait starts and then cuts it short. ppoll returns at once when the
    // input is ready, without taking one that is held; it is taken when the mask is put
    // back, and seen at the next key read. Held only here, the signals reach a write of
    // the dialogue too.
    sigset_t usual;
    sigprocmask(SIG_BLOCK, catching_signals ? &taken_at_keys : nullptr, &usual);
    if (end_signalled != 0 || stop_signalled != 0 || continue_signalled != 0) {
        sigprocmask(SIG_SETMASK, &usual, nullptr);
        return Wait::interrupted;
    }
    pollfd input{fd, POLLIN, 0};
    const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const int ready = ppoll(&input, 1, timeout_ms < 0 ? nullptr : &limit, &usual);
    const int wait_errno = errno;
    sigprocmask(SIG_SETMASK, &usual, nullptr);
    if (ready == 0) {
        return Wait::timed_out;
    }
    if (ready < 0 && wait_errno == EINTR) {
        return Wait::interrupted;
    }
    return Wait::ready;  // readable, at its end, or failed: the read will tell
}

AfterSignals act_on_signals() {
    if (stop_signalled != 0) {
        stop_signalled = 0;
        stop_until_continued();
    }
    bool continued = false;
    if (continue_signalled != 0) {
        if (terminal.in_key_mode != 0) {
            set_terminal(terminal.keys);  // whoever stopped us may have changed it
        }
        // Taken only now: in the background the change above stops the program until
        // it is brought back, and that continue is this one.
        continue_signalled = 0;
        continued = true;
    }
    if (end_signalled != 0) {
        return AfterSignals::end;
    }
    return continued ? AfterSignals::continued : AfterSignals::go_on;
}

}  // namespace tolvank
