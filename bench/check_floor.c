/* The floor that `tolvank --check` is timed against in bench/check_compare.sh: the same
 * question of which entries can never be marked, asked with a well-kept suffix-array
 * library and no more work. It reads the table whole, takes each line's first field as an
 * ID (lines of one field or none are skipped), folds a to z, joins the IDs with a zero
 * byte after each, sorts their suffixes with libdivsufsort, takes the shared lengths of
 * neighbours (Kasai), carries the nearest suffix of another ID above and below each place,
 * and counts the IDs that no text of up to 127 bytes, not starting with '.', finds alone.
 * It prints that count and exits 0.
 *
 * Usage: check_floor TABLE */
#include <divsufsort.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { longest_search = 127, most_entries = 32767 };

static unsigned char* read_whole(const char* name, size_t* size) {
    FILE* file = fopen(name, "rb");
    if (file == NULL) {
        return NULL;
    }
    size_t room = 1 << 16;
    size_t got = 0;
    unsigned char* bytes = malloc(room);
    for (size_t n; bytes != NULL && (n = fread(bytes + got, 1, room - got, file)) > 0;) {
        got += n;
        if (got == room) {
            room *= 2;
            bytes = realloc(bytes, room);
        }
    }
    fclose(file);
    *size = got;
    return bytes;
}

static int is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

int main(int argc, char** argv) {
    size_t size = 0;
    unsigned char* table = argc == 2 ? read_whole(argv[1], &size) : NULL;
    if (table == NULL) {
        return 2;
    }
    /* The folded IDs, each followed by a zero byte, and where each starts. */
    unsigned char* text = malloc(size + 1);
    uint32_t* starts = malloc(sizeof *starts * (most_entries + 2));
    size_t n = 0;
    size_t ids = 0;
    for (size_t at = 0; at < size && ids <= most_entries;) {
        while (at < size && is_space(table[at])) {
            ++at;
        }
        const size_t id = at;
        while (at < size && !is_space(table[at]) && table[at] != '\n') {
            ++at;
        }
        const size_t id_end = at;
        while (at < size && is_space(table[at])) {
            ++at;
        }
        const int has_name = at < size && table[at] != '\n';
        while (at < size && table[at] != '\n') {
            ++at;
        }
        ++at;
        if (id_end > id && has_name) {
            starts[ids++] = (uint32_t)n;
            for (size_t k = id; k < id_end; ++k) {
                const unsigned char c = table[k];
                text[n++] = c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c;
            }
            text[n++] = 0;
        }
    }
    starts[ids] = (uint32_t)n;
    saidx_t* sa = malloc(sizeof *sa * (n + 1));
    int32_t* shared = malloc(sizeof *shared * (n + 1));
    uint16_t* owner = malloc(sizeof *owner * (n + 1));
    uint32_t* up = malloc(sizeof *up * (n + 1));
    unsigned char* best = malloc(n + 1);
    if (sa == NULL || shared == NULL || owner == NULL || up == NULL || best == NULL ||
        divsufsort(text, sa, (saidx_t)n) != 0) {
        return 2;
    }
    /* Kasai through each suffix's predecessor (Phi): shared[i] is first the place of the
     * suffix before i in the order, then the bytes the two share before a zero byte. */
    for (size_t r = 0; r < n; ++r) {
        shared[sa[r]] = r == 0 ? -1 : sa[r - 1];
    }
    for (size_t i = 0, h = 0; i < n; ++i) {
        const int32_t before = shared[i];
        if (before < 0) {
            shared[i] = 0;
            h = 0;
            continue;
        }
        while (text[i + h] != 0 && text[i + h] == text[(size_t)before + h]) {
            ++h;
        }
        shared[i] = (int32_t)h;
        h = h > 0 ? h - 1 : 0;
    }
    for (size_t e = 0, p = 0; e < ids; ++e) {
        for (; p < starts[e + 1]; ++p) {
            owner[p] = (uint16_t)e;
        }
    }
    /* The nearest suffix of another ID above and below each place, in one walk each way. */
    for (size_t r = 0; r < n; ++r) {
        const uint32_t lcp = r == 0 ? 0 : (uint32_t)shared[sa[r]];
        up[r] = r == 0 ? 0 : owner[sa[r - 1]] != owner[sa[r]] ? lcp : (lcp < up[r - 1] ? lcp : up[r - 1]);
    }
    uint32_t down = 0;
    for (size_t r = n; r-- > 0;) {
        if (r + 1 < n) {
            const uint32_t lcp = (uint32_t)shared[sa[r + 1]];
            down = owner[sa[r + 1]] != owner[sa[r]] ? lcp : (lcp < down ? lcp : down);
        }
        const uint32_t most = up[r] > down ? up[r] : down;
        best[sa[r]] = (unsigned char)(most > 255 ? 255 : most);
    }
    size_t unmarkable = 0;
    for (size_t e = 0; e < ids; ++e) {
        const size_t length = starts[e + 1] - starts[e] - 1;
        int markable = ids == 1;
        for (size_t p = 0; p < length && !markable; ++p) {
            const size_t window = length - p < longest_search ? length - p : longest_search;
            markable = text[starts[e] + p] != '.' && best[starts[e] + p] < window;
        }
        unmarkable += markable ? 0 : 1;
    }
    printf("%zu entries, %zu cannot be marked\n", ids, unmarkable);
    return 0;
}
