/* Times the keys of two desks side by side: the same command started twice, directly, once
 * in directory A and once in directory B (a desk joining the roll call that runs there),
 * each reading its keys from a pipe and writing its dialogue to a pseudo-terminal of its
 * own, as an operator's desk does. Each pair sends both desks the batch of keys in KEYS,
 * alternating which goes first, and measures the processor time each desk spent on it
 * (its process's CPU clock, which other processes on the machine do not stretch) and the
 * wall time until its dialogue had shown the whole batch. KEYS must end in a quit key and
 * a key that declines the quit, and hold no other quit key: the quit question ends each
 * batch's dialogue. After one batch each to warm the caches, PAIRS pairs; at the end both
 * desks get the quit and must end with status 1. Prints
 *
 *     A_CPU_SECONDS B_CPU_SECONDS RATIO RATIO_Q1 RATIO_Q3 A_WALL_SECONDS B_WALL_SECONDS
 *
 * the medians of each desk's processor time for a batch, their ratio, the quartiles of the
 * pairs' own ratios, and the medians of the wall times.
 *
 * Usage: desk_keys PAIRS KEYS DIR_A DIR_B COMMAND... */
#define _GNU_SOURCE /* posix_spawn_file_actions_addchdir_np, posix_openpt */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char kBatchEnd[] = "Quit? (Y=SPC)";
enum { kLimitSeconds = 60 }; /* the longest a batch may take before the measurement fails */

struct desk {
    pid_t pid;
    int keys;   /* the write end of its standard input */
    int screen; /* the master side of its terminal */
    clockid_t clock;
    size_t matched; /* how much of kBatchEnd the dialogue's last bytes match */
};

static void fail(const char* what) {
    perror(what);
    exit(2);
}

static double seconds_of(clockid_t clock) {
    struct timespec now;
    if (clock_gettime(clock, &now) != 0) {
        fail("clock_gettime");
    }
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static struct desk start_desk(const char* dir, char** argv) {
    struct desk desk = {0};
    int keys[2];
    const int screen = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pipe2(keys, O_CLOEXEC) != 0 || screen < 0 || grantpt(screen) != 0 || unlockpt(screen) != 0) {
        fail("desk_keys: a pipe or a terminal");
    }
    const int terminal = open(ptsname(screen), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int error = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (terminal < 0 || error < 0) {
        fail("desk_keys: the terminal");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, keys[0], 0);
    posix_spawn_file_actions_adddup2(&actions, terminal, 1);
    posix_spawn_file_actions_adddup2(&actions, error, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir);
    if (posix_spawnp(&desk.pid, argv[0], &actions, NULL, argv, environ) != 0) {
        fprintf(stderr, "desk_keys: cannot start %s\n", argv[0]);
        exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(keys[0]);
    close(terminal);
    close(error);
    desk.keys = keys[1];
    desk.screen = screen;
    if (clock_getcpuclockid(desk.pid, &desk.clock) != 0) {
        fail("desk_keys: clock_getcpuclockid");
    }
    return desk;
}

/* Reads the desk's dialogue until it has shown the end of a batch. */
static void read_to_batch_end(struct desk* desk) {
    char piece[65536];
    const double limit = seconds_of(CLOCK_MONOTONIC) + kLimitSeconds;
    for (;;) {
        struct pollfd wanted = {desk->screen, POLLIN, 0};
        const int waited = (int)((limit - seconds_of(CLOCK_MONOTONIC)) * 1000);
        if (waited <= 0 || poll(&wanted, 1, waited) != 1) {
            fputs("desk_keys: a desk did not show the end of its batch in time\n", stderr);
            exit(1);
        }
        const ssize_t got = read(desk->screen, piece, sizeof piece);
        if (got <= 0) {
            fputs("desk_keys: a desk ended before its batch did\n", stderr);
            exit(1);
        }
        for (ssize_t i = 0; i < got; ++i) {
            desk->matched = piece[i] == kBatchEnd[desk->matched] ? desk->matched + 1 : piece[i] == kBatchEnd[0];
            if (desk->matched == sizeof kBatchEnd - 1) {
                desk->matched = 0;
                return; /* what follows on its line belongs to the end of the batch */
            }
        }
    }
}

static void send(const struct desk* desk, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(desk->keys, bytes, size);
        if (written <= 0) {
            fail("desk_keys: the keys");
        }
        bytes += written;
        size -= (size_t)written;
    }
}

/* One batch at `desk`: its processor seconds, and the wall seconds in `wall`. */
static double batch(struct desk* desk, const char* keys, size_t size, double* wall) {
    const double cpu_before = seconds_of(desk->clock), wall_before = seconds_of(CLOCK_MONOTONIC);
    send(desk, keys, size);
    read_to_batch_end(desk);
    *wall = seconds_of(CLOCK_MONOTONIC) - wall_before;
    return seconds_of(desk->clock) - cpu_before;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double quantile(double* values, int count, double share) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    const double at = share * (count - 1);
    const int below = (int)at;
    return below + 1 < count ? values[below] + (at - below) * (values[below + 1] - values[below]) : values[below];
}

/* Reads the keys of a batch; nothing else is read, so a small buffer will do. */
static size_t read_keys(const char* name, char* keys, size_t room) {
    FILE* file = fopen(name, "rb");
    if (file == NULL) {
        fail(name);
    }
    const size_t size = fread(keys, 1, room, file);
    fclose(file);
    if (size == room || size < 2 || memchr(keys, '.', size) != keys + size - 2) {
        fputs("desk_keys: KEYS must end in the quit key and one more key, with no other quit key\n", stderr);
        exit(2);
    }
    return size;
}

int main(int argc, char** argv) {
    const int pairs = argc > 5 ? atoi(argv[1]) : 0;
    if (pairs < 1) {
        fputs("usage: desk_keys PAIRS KEYS DIR_A DIR_B COMMAND...\n", stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    static char keys[1 << 20];
    const size_t size = read_keys(argv[2], keys, sizeof keys);
    struct desk desks[2] = {start_desk(argv[3], argv + 5), start_desk(argv[4], argv + 5)};
    double* cpu[2] = {malloc((size_t)pairs * sizeof(double)), malloc((size_t)pairs * sizeof(double))};
    double* wall[2] = {malloc((size_t)pairs * sizeof(double)), malloc((size_t)pairs * sizeof(double))};
    double* ratios = malloc((size_t)pairs * sizeof(double));
    if (cpu[0] == NULL || cpu[1] == NULL || wall[0] == NULL || wall[1] == NULL || ratios == NULL) {
        return 2;
    }
    double ignored;
    batch(&desks[0], keys, size, &ignored);
    batch(&desks[1], keys, size, &ignored);
    for (int i = 0; i < pairs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (i + turn) % 2; /* A first in even pairs, B first in odd ones */
            cpu[which][i] = batch(&desks[which], keys, size, &wall[which][i]);
        }
        ratios[i] = cpu[0][i] / cpu[1][i];
    }
    alarm(kLimitSeconds); /* the desks' ends are waited for no longer than a batch */
    int ended_well = 1;
    for (int which = 0; which < 2; ++which) {
        send(&desks[which], ". ", 2);
        close(desks[which].keys);
        char piece[4096];
        while (read(desks[which].screen, piece, sizeof piece) > 0) {
        }
        int status = 0;
        ended_well = waitpid(desks[which].pid, &status, 0) == desks[which].pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 1 && ended_well;
    }
    if (!ended_well) {
        fputs("desk_keys: a desk did not end with status 1\n", stderr);
        return 1;
    }
    const double q1 = quantile(ratios, pairs, 0.25), q3 = quantile(ratios, pairs, 0.75);
    const double a = quantile(cpu[0], pairs, 0.5), b = quantile(cpu[1], pairs, 0.5);
    printf("%.6f %.6f %.3f %.3f %.3f %.6f %.6f\n", a, b, a / b, q1, q3, quantile(wall[0], pairs, 0.5),
           quantile(wall[1], pairs, 0.5));
    return 0;
}
