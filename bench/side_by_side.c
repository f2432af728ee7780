/* Times two commands side by side: each started directly (no shell, no timing process in
 * between, the same for both), alternating A B, B A, A B... for PAIRS pairs after one
 * run of each to warm the caches. Prints the median wall time of each in seconds, the
 * ratio of the medians A over B, the median peak resident memory of each in KiB, and the
 * spread: the first and third quartiles of the pairs' own ratios, A over B in each pair:
 *
 *     A_SECONDS B_SECONDS RATIO A_KIB B_KIB RATIO_Q1 RATIO_Q3
 *
 * Usage: side_by_side PAIRS [-i IN] [-o OUT] [-d DIR | -e DIR] [-t FILE SIZE] A... --vs [same for B] B...
 * Each command's standard input is IN (default /dev/null), its standard output OUT,
 * created or emptied before every run (default /dev/null); standard error is /dev/null.
 * With -d it runs in the directory DIR (IN and OUT are still named from here); with -t
 * the file FILE (named from DIR) is cut back to SIZE bytes before every run, untimed, so
 * that a file that each run appends to, such as a journal, is the same at every run, its
 * extended attributes (the program's note beside its journal) put back as they were. With
 * -e it runs in DIR, whose files are removed before every run (so that each run finds what
 * the first found: no listing, no journal of the runs before); it must hold nothing else,
 * and the command's own paths must not lead into it.
 * Every run of a command must end as its first did, with the same exit status: a run
 * that fails differently, or is killed, stops the measurement (status 1). */
#define _GNU_SOURCE /* posix_spawn_file_actions_addchdir_np */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define MOST_ATTRIBUTES 8
struct attribute {
    char name[256];
    char value[1024];
    ssize_t size;
};
struct kept_attributes {
    int read;
    int count;
    struct attribute attributes[MOST_ATTRIBUTES];
};

struct command {
    const char* in;
    const char* out;
    const char* directory; /* NULL: side_by_side's own */
    int emptied;           /* `directory` emptied before each run */
    const char* cut_file;  /* NULL: none */
    struct kept_attributes kept; /* the cut file's extended attributes as they were first */
    off_t cut_size;
    char** argv;
    int status; /* the wait status of its first run */
};

struct run {
    double seconds;
    double kib; /* peak resident memory */
};

/* Takes [-i IN] [-o OUT] [-d DIR] and the command's words up to `end` (or the last argument). */
static char** take_command(char** at, const char* end, struct command* command) {
    command->in = "/dev/null";
    command->out = "/dev/null";
    command->directory = NULL;
    command->emptied = 0;
    command->cut_file = NULL;
    memset(&command->kept, 0, sizeof command->kept);
    command->cut_size = 0;
    for (; *at != NULL && at[1] != NULL; at += 2) {
        if (strcmp(*at, "-i") == 0) {
            command->in = at[1];
        } else if (strcmp(*at, "-o") == 0) {
            command->out = at[1];
        } else if (strcmp(*at, "-d") == 0 || strcmp(*at, "-e") == 0) {
            command->directory = at[1];
            command->emptied = strcmp(*at, "-e") == 0;
        } else if (strcmp(*at, "-t") == 0 && at[2] != NULL) {
            command->cut_file = at[1];
            command->cut_size = (off_t)strtoll(at[2], NULL, 10);
            ++at;
        } else {
            break;
        }
    }
    command->argv = at;
    while (*at != NULL && (end == NULL || strcmp(*at, end) != 0)) {
        ++at;
    }
    if (*at != NULL) {
        *at++ = NULL;
    }
    return at;
}

static int open_or_fail(const char* name, int flags) {
    const int fd = open(name, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror(name);
        exit(2);
    }
    return fd;
}

/* Removes every file of `name`, a directory that holds only a run's files. */
static void empty_directory(const char* name) {
    DIR* dir = opendir(name);
    if (dir == NULL) {
        perror(name);
        exit(2);
    }
    for (const struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
            unlinkat(dirfd(dir), entry->d_name, 0) != 0) {
            perror(entry->d_name);
            exit(2);
        }
    }
    closedir(dir);
}

/* One run of `command`; its wait status goes to *status. The files are opened before the
 * clock starts: emptying the output of the run before, megabytes at times, is no part of
 * either command's work. */
/* The extended attributes of the file `fd` as they were before the first cut, put back
 * after every cut, and none else left: a run changes them as it appends, and the cut alone
 * would leave them so. */
static void keep_attributes(struct command* command, int fd) {
    struct kept_attributes* kept = &command->kept;
    if (!kept->read) {
        char names[4096];
        const ssize_t length = flistxattr(fd, names, sizeof names);
        for (ssize_t at = 0; at < length && kept->count < MOST_ATTRIBUTES; at += (ssize_t)strlen(names + at) + 1) {
            struct attribute* attribute = &kept->attributes[kept->count];
            snprintf(attribute->name, sizeof attribute->name, "%s", names + at);
            attribute->size = fgetxattr(fd, attribute->name, attribute->value, sizeof attribute->value);
            kept->count += attribute->size >= 0 ? 1 : 0;
        }
        kept->read = 1;
        return;
    }
    char names[4096];
    const ssize_t length = flistxattr(fd, names, sizeof names);
    for (ssize_t at = 0; at < length; at += (ssize_t)strlen(names + at) + 1) {
        int was_there = 0;
        for (int i = 0; i < kept->count; ++i) {
            was_there = was_there || strcmp(kept->attributes[i].name, names + at) == 0;
        }
        if (!was_there && fremovexattr(fd, names + at) != 0) {
            perror(names + at);
            exit(2);
        }
    }
    for (int i = 0; i < kept->count; ++i) {
        const struct attribute* attribute = &kept->attributes[i];
        if (fsetxattr(fd, attribute->name, attribute->value, (size_t)attribute->size, 0) != 0) {
            perror(attribute->name);
            exit(2);
        }
    }
}

static struct run run_once(struct command* command, int* status) {
    if (command->emptied) {
        empty_directory(command->directory);
    }
    if (command->cut_file != NULL) {
        const int directory = open_or_fail(command->directory != NULL ? command->directory : ".", O_RDONLY);
        const int cut = openat(directory, command->cut_file, O_WRONLY | O_CLOEXEC);
        if (cut < 0 || ftruncate(cut, command->cut_size) != 0) {
            perror(command->cut_file);
            exit(2);
        }
        keep_attributes(command, cut);
        close(cut);
        close(directory);
    }
    const int in = open_or_fail(command->in, O_RDONLY);
    const int out = open_or_fail(command->out, O_WRONLY | O_CREAT | O_TRUNC);
    const int error = open_or_fail("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, error, 2);
    if (command->directory != NULL) {
        posix_spawn_file_actions_addchdir_np(&actions, command->directory);
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    if (posix_spawnp(&child, command->argv[0], &actions, NULL, command->argv, environ) != 0) {
        fprintf(stderr, "side_by_side: cannot start %s\n", command->argv[0]);
        exit(2);
    }
    struct rusage usage;
    if (wait4(child, status, 0, &usage) != child) {
        perror("side_by_side: wait4");
        exit(2);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    close(out);
    close(error);
    struct run run;
    run.seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    run.kib = (double)usage.ru_maxrss;
    return run;
}

/* A run that must end as the first one did. */
static struct run timed(struct command* command) {
    int status;
    const struct run run = run_once(command, &status);
    if (status != command->status) {
        fprintf(stderr, "side_by_side: %s ended with wait status %d, its first run with %d\n", command->argv[0], status,
                command->status);
        exit(1);
    }
    return run;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* The value below which `share` of the values lie, between the two nearest when it falls
 * between them. Sorts the values. */
static double quantile(double* values, int count, double share) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    const double at = share * (count - 1);
    const int below = (int)at;
    return below + 1 < count ? values[below] + (at - below) * (values[below + 1] - values[below]) : values[below];
}

static double median(double* values, int count) {
    return quantile(values, count, 0.5);
}

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? atoi(argv[1]) : 0;
    if (pairs < 1) {
        fputs("usage: side_by_side PAIRS [-i IN] [-o OUT] [-d DIR | -e DIR] [-t FILE SIZE] A... --vs [the same] B...\n", stderr);
        return 2;
    }
    struct command a, b;
    char** rest = take_command(argv + 2, "--vs", &a);
    take_command(rest, NULL, &b);
    if (a.argv[0] == NULL || b.argv[0] == NULL) {
        fputs("side_by_side: two commands are needed\n", stderr);
        return 2;
    }
    /* The warm-up runs, whose statuses every later run must repeat. */
    run_once(&a, &a.status);
    run_once(&b, &b.status);
    if (WIFSIGNALED(a.status) || WIFSIGNALED(b.status)) {
        fputs("side_by_side: a command was killed by a signal\n", stderr);
        return 1;
    }
    double* seconds[2] = {malloc((size_t)pairs * sizeof(double)), malloc((size_t)pairs * sizeof(double))};
    double* kib[2] = {malloc((size_t)pairs * sizeof(double)), malloc((size_t)pairs * sizeof(double))};
    if (seconds[0] == NULL || seconds[1] == NULL || kib[0] == NULL || kib[1] == NULL) {
        return 2;
    }
    struct command* commands[2] = {&a, &b};
    for (int i = 0; i < pairs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (i + turn) % 2; /* A first in even pairs, B first in odd ones */
            const struct run run = timed(commands[which]);
            seconds[which][i] = run.seconds;
            kib[which][i] = run.kib;
        }
    }
    double* ratios = malloc((size_t)pairs * sizeof(double));
    if (ratios == NULL) {
        return 2;
    }
    for (int i = 0; i < pairs; ++i) {
        ratios[i] = seconds[0][i] / seconds[1][i];
    }
    const double q1 = quantile(ratios, pairs, 0.25), q3 = quantile(ratios, pairs, 0.75);
    const double a_seconds = median(seconds[0], pairs), b_seconds = median(seconds[1], pairs);
    printf("%.6f %.6f %.3f %.0f %.0f %.3f %.3f\n", a_seconds, b_seconds, a_seconds / b_seconds, median(kib[0], pairs),
           median(kib[1], pairs), q1, q3);
    return 0;
}
