/* Runs a command beside a pseudo-terminal that is read as fast as the kernel fills it and
 * whose bytes are thrown away: a terminal that costs the least it can, so that the
 * program's own work on a terminal is what a comparison sees. Each argument "{pty}" is
 * replaced by the terminal's path, for side_by_side's -o. The terminal keeps its usual
 * settings (line ends turned into CR LF as on any terminal).
 *
 * Usage: on_pty COMMAND [ARG...]; exits with the command's status. */
#define _XOPEN_SOURCE 700
#define _DEFAULT_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: on_pty COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const int screen = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (screen < 0 || grantpt(screen) != 0 || unlockpt(screen) != 0) {
        perror("on_pty: no pseudo-terminal");
        return 2;
    }
    const char* const path = ptsname(screen);
    /* Held open, so that the screen never reads as hung up between two runs. */
    const int terminal = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        perror("on_pty: the terminal side");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "{pty}") == 0) {
            argv[i] = strdup(path);
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    static char bytes[1 << 16];
    int status = 0;
    for (;;) {
        struct pollfd ready = {screen, POLLIN, 0};
        if (poll(&ready, 1, 10) > 0 && (ready.revents & POLLIN) != 0) {
            while (read(screen, bytes, sizeof bytes) == (ssize_t)sizeof bytes) {
            }
            continue;
        }
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
