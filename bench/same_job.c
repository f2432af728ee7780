/* tolvank's job with the least work, written plainly in C, for bench/compare.sh to time
 * tolvank against: lock the directory, read the table whole, drop CR, stop at Ctrl-Z,
 * split every line into an ID and a name with a byte-kind table, refuse the abnormal
 * tables, keep a listing as tolvank.bak, write the listing to tolvank.dat in
 * 64 KiB blocks, read the keys, flush the listing to the disk, and print the totals.
 *
 * Usage: same_job TABLE < KEYS
 * It knows two keys, enough for the runs it is timed on: 0 (a special key's first byte)
 * at an empty search text lists everyone, with the lines built once and written once per
 * key, and `.` then space (or the end of the keys) quits. Any other key stops it with
 * status 2. Otherwise its output, its files and its status are tolvank's.
 *
 * Built with SAFE_START defined it is `safe_start`, the floor of a start that keeps the
 * promises tolvank's start keeps, and nothing more: the table read before any file
 * changes; the listing and the backup there read whole to judge which to keep (whether
 * each is a whole listing and holds a mark, by the C library's memchr and memmem); the
 * listing renamed to the backup when it is worth more; the new listing written beside its
 * place, flushed, renamed into place and the directory flushed; one line appended to the
 * journal and flushed. Its listing and backup are tolvank's; its journal line is not. */
#define _GNU_SOURCE /* memmem */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { field_byte, space_byte, end_byte };
enum { most_entries = 32767, block_size = 65536 };

static unsigned char kinds[256];

struct entry {
    const char* id;
    size_t id_length;
    const char* name;
    size_t name_length;
};

static struct entry entries[most_entries];
static size_t count;

/* The listing's block: `used` bytes of `block` not yet written. */
static char block[block_size];
static size_t used;

static void write_or_fail(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0) {
            fputs("File can not write.(tolvank.dat)\n", stderr);
            exit(4);
        }
        bytes += written;
        size -= (size_t)written;
    }
}

static void flush_block(int fd) {
    write_or_fail(fd, block, used);
    used = 0;
}

/* Every field is shorter than the table, which may be longer than a block. */
static void add(int fd, const char* bytes, size_t size) {
    if (size > block_size - used) {
        flush_block(fd);
    }
    if (size > block_size) {
        write_or_fail(fd, bytes, size);
        return;
    }
    memcpy(block + used, bytes, size);
    used += size;
}

/* The decimal digits of n at `out`; returns how many. */
static size_t decimal(size_t n, char* out) {
    char digits[24];
    size_t length = 0;
    do {
        digits[length++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (size_t i = 0; i < length; ++i) {
        out[i] = digits[length - 1 - i];
    }
    return length;
}

/* The listing of the entries, everyone absent, in blocks. */
static void write_listing(int listing) {
    add(listing, "No.\tID\tName\r\n", 13);
    for (size_t i = 0; i < count; ++i) {
        char number[24];
        const size_t digits = decimal(i, number);
        number[digits] = '\t';
        add(listing, number, digits + 1);
        add(listing, entries[i].id, entries[i].id_length);
        add(listing, "\t", 1);
        add(listing, entries[i].name, entries[i].name_length);
        add(listing, "\t0\r\n", 4);
    }
    flush_block(listing);
}

/* The next field from *at; its length is 0 when the line has none left. A zero byte
 * ends the line's text. */
static const char* next_field(const char** at, const char* end, size_t* length) {
    const char* p = *at;
    while (p < end && kinds[(unsigned char)*p] == space_byte) {
        ++p;
    }
    const char* start = p;
    while (p < end && kinds[(unsigned char)*p] == field_byte) {
        ++p;
    }
    *length = (size_t)(p - start);
    *at = p < end && kinds[(unsigned char)*p] == end_byte ? end : p;
    return start;
}

/* Splits the table into entries; 0 when it is abnormal: no entry, more than
 * most_entries, a line of one field, a blank line before an entry. */
static int split(const char* text, size_t size) {
    int blank_seen = 0;
    const char* end = text + size;
    for (const char* line = text; line < end;) {
        const char* line_end = memchr(line, '\n', (size_t)(end - line));
        if (line_end == NULL) {
            line_end = end;
        }
        const char* at = line;
        size_t id_length, name_length;
        const char* id = next_field(&at, line_end, &id_length);
        const char* name = next_field(&at, line_end, &name_length);
        if (id_length == 0) {
            blank_seen = 1;
        } else if (name_length == 0 || blank_seen || count == most_entries) {
            return 0;
        } else {
            entries[count++] = (struct entry){id, id_length, name, name_length};
        }
        line = line_end + 1;
    }
    return count > 0;
}

/* The whole of `fd`, in a buffer of its size when it is a regular file; NULL when it
 * cannot be read. */
static char* read_whole(int fd, size_t* size) {
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        return NULL;
    }
    /* One byte more than the file, so that the end shows as a read of 0. */
    size_t capacity = S_ISREG(status.st_mode) ? (size_t)status.st_size + 1 : block_size;
    char* text = malloc(capacity);
    *size = 0;
    for (ssize_t got; text != NULL && (got = read(fd, text + *size, capacity - *size)) != 0;) {
        if (got < 0) {
            return NULL;
        }
        *size += (size_t)got;
        if (*size == capacity) {
            capacity *= 2;
            text = realloc(text, capacity);
        }
    }
    return text;
}

#ifdef SAFE_START
/* What a listing's bytes are worth as a backup: 0 nothing there, 1 bytes without a mark,
 * 2 a whole listing without one, 3 bytes with a mark, 4 a whole listing with one. */
static int worth_of(const char* name) {
    const int fd = open(name, O_RDONLY);
    size_t size = 0;
    char* bytes = fd < 0 ? NULL : read_whole(fd, &size);
    if (fd >= 0) {
        close(fd);
    }
    if (bytes == NULL || size == 0) {
        free(bytes);
        return 0;
    }
    size_t lines = 0;
    for (const char* at = bytes; (at = memchr(at, '\n', size - (size_t)(at - bytes))) != NULL; ++at) {
        ++lines;
    }
    const int whole = size > 13 && memcmp(bytes, "No.\tID\tName\r\n", 13) == 0 && bytes[size - 1] == '\n' && lines > 1;
    const int marked = memmem(bytes, size, "\t1\r\n", 4) != NULL;
    free(bytes);
    return 1 + whole + 2 * marked;
}

static void fail_to_write(const char* name) {
    fprintf(stderr, "File can not write.(%s)\n", name);
    exit(4);
}

/* The listing before kept as the backup when it is worth as much as the backup. */
static void back_up(void) {
    const int listing = worth_of("tolvank.dat");
    if (listing > 0 && (listing == 4 || listing >= worth_of("tolvank.bak")) &&
        rename("tolvank.dat", "tolvank.bak") != 0) {
        fail_to_write("tolvank.bak");
    }
}

/* The listing, written beside its place, flushed, renamed there, the directory flushed. */
static void put_listing_in_place(int directory) {
    unlink("tolvank.dat.new");
    const int listing = open("tolvank.dat.new", O_RDWR | O_CREAT | O_EXCL, 0666);
    if (listing < 0) {
        fputs("File can not open.(tolvank.dat)\n", stderr);
        exit(4);
    }
    write_listing(listing);
    if (fdatasync(listing) != 0 || rename("tolvank.dat.new", "tolvank.dat") != 0 || close(listing) != 0) {
        fail_to_write("tolvank.dat");
    }
    fsync(directory);
}

/* One line of the length of tolvank's start line, appended to the journal and flushed. */
static void journal_line(void) {
    char line[160];
    const int length =
        snprintf(line, sizeof line,
                 "2026-12-20T08:00:00+0100\tpts/1\t1\tnew\t\t\t\t\ttable.tbl\t%zu\t0123456789abcdef\t0\t%zu"
                 "\t\t0123456789abcdef\t01234567\n",
                 count, count);
    const int journal = open("tolvank.log", O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (journal < 0 || write(journal, line, (size_t)length) != length || fdatasync(journal) != 0 ||
        close(journal) != 0) {
        fail_to_write("tolvank.log");
    }
}
#endif

/* "Input->", its line end, and everyone's line after a special key, built once. */
static char* everyone(size_t* length) {
    static const char head[] = "Input->\n---<>---\n";
    size_t capacity = sizeof head;
    for (size_t i = 0; i < count; ++i) {
        capacity += 17 + entries[i].id_length + entries[i].name_length;
    }
    char* lines = malloc(capacity);
    if (lines == NULL) {
        exit(4);
    }
    memcpy(lines, head, sizeof head - 1);
    *length = sizeof head - 1;
    for (size_t i = 0; i < count; ++i) {
        memcpy(lines + *length, "MATCH(): [", 10);
        *length += 10;
        memcpy(lines + *length, entries[i].id, entries[i].id_length);
        *length += entries[i].id_length;
        memcpy(lines + *length, "]-[", 3);
        *length += 3;
        memcpy(lines + *length, entries[i].name, entries[i].name_length);
        *length += entries[i].name_length;
        memcpy(lines + *length, "] 0\n", 4);
        *length += 4;
    }
    return lines;
}

/* The dialogue of the keys on standard input, up to the quit. */
static void take_keys(void) {
    size_t key_count;
    char* keys = read_whole(0, &key_count);
    char* lines = NULL;
    size_t length = 0;
    size_t k = 0;
    for (; keys != NULL && k < key_count && keys[k] == 0; ++k) {
        if (lines == NULL) {
            lines = everyone(&length);
        }
        write_or_fail(1, lines, length);
    }
    if (keys == NULL || k == key_count) {
        write_or_fail(1, "Input->\n", 8);
    } else if (keys[k] == '.' && (k + 1 == key_count || keys[k + 1] == ' ')) {
        write_or_fail(1, "Input->\nQuit? (Y=SPC)\n", 22);
    } else {
        fputs("same_job: a key it does not know\n", stderr);
        exit(2);
    }
}

/* Reads and splits the table; 0, or the exit status when it cannot be used, said. */
static int load(const char* table_name) {
    const int table = open(table_name, O_RDONLY);
    size_t size = 0;
    char* text = table < 0 ? NULL : read_whole(table, &size);
    if (text == NULL) {
        fprintf(stderr, "File can not open.(%s)\n", table_name);
        return 3;
    }
    close(table);
    /* Text mode: CR dropped wherever it stands, Ctrl-Z ends the file. */
    size_t kept = 0;
    for (size_t i = 0; i < size && text[i] != 0x1A; ++i) {
        text[kept] = text[i];
        kept += text[i] != '\r';
    }
    if (!split(text, kept)) {
        fputs("Abnormal TBL file.\n", stderr);
        return 4;
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* table_name = argc > 1 ? argv[1] : "tolvank.tbl";
    for (int c = 0x09; c <= 0x0D; ++c) {
        kinds[c] = space_byte;
    }
    kinds[' '] = space_byte;
    kinds[0] = end_byte;

    const int directory = open(".", O_RDONLY | O_DIRECTORY);
    if (directory >= 0 && flock(directory, LOCK_EX | LOCK_NB) != 0) {
        fputs("File can not open.(tolvank.dat)\n", stderr);
        return 4;
    }
#ifdef SAFE_START
    const int failed = load(table_name);
    if (failed != 0) {
        return failed;
    }
    back_up();
    put_listing_in_place(directory);
    journal_line();
    take_keys();
    fprintf(stderr, "\nPresent: 0[persons]\nAbsent : %zu[persons]\n", count);
    return 1;
#else
    /* The table first: a start that fails changes no file. */
    const int failed = load(table_name);
    if (failed != 0) {
        return failed;
    }
    struct stat before;
    if (lstat("tolvank.dat", &before) == 0 && S_ISREG(before.st_mode) && before.st_size > 0 &&
        rename("tolvank.dat", "tolvank.bak") != 0) {
        fputs("File can not write.(tolvank.bak)\n", stderr);
        return 4;
    }
    const int listing = open("tolvank.dat", O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (listing < 0) {
        fputs("File can not open.(tolvank.dat)\n", stderr);
        return 4;
    }
    write_listing(listing);
    take_keys();
    const int synced = fdatasync(listing) == 0 && close(listing) == 0;
    fprintf(stderr, "\nPresent: 0[persons]\nAbsent : %zu[persons]\n", count);
    if (!synced) {
        fputs("File can not write.(tolvank.dat)\n", stderr);
        return 4;
    }
    return 1;
#endif
}
