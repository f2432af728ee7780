#include "rollcall/check_table.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "rollcall/roll_call.hpp"
#include "rollcall/start_up.hpp"
#include "roster/roster.hpp"
#include "roster/table_check.hpp"

namespace tolvank {

namespace {

constexpr std::size_t kPiece = std::size_t{64} * 1024;

// The table's bytes, up to its end, an error, or the piece that holds its first Ctrl-Z:
// the loader reads no further than that either, so an endless table after one is fine.
bool read_table_bytes(std::FILE* table, std::string& bytes) {
    std::size_t scanned = 0;
    for (;;) {
        bytes.resize(scanned + kPiece);
        const std::size_t got = std::fread(bytes.data() + scanned, 1, kPiece, table);
        bytes.resize(scanned + got);
        if (std::memchr(bytes.data() + scanned, 0x1A, got) != nullptr) {
            return true;
        }
        scanned += got;
        if (got < kPiece) {
            return std::ferror(table) == 0;
        }
    }
}

// Runs the loader on the bytes already read, from memory, since a table from a pipe
// cannot be read twice. False when the loader refuses them.
bool load_bytes(Roster& roster, std::string& bytes) {
    std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (stream == nullptr) {
        return false;
    }
    const bool loaded = load_roster(roster, stream);
    if (!loaded) {
        std::fclose(stream);
    }
    return loaded;
}

}  // namespace

int check_table(const char* table_name) {
    std::FILE* table = open_table(table_name);
    if (table == nullptr) {
        std::fprintf(stderr, "File can not open.(%s)\n", table_name);
        return kExitNoTable;
    }
    std::string bytes;
    const bool read_whole = read_table_bytes(table, bytes);
    std::fclose(table);
    Roster roster;
    const bool loaded = read_whole && load_bytes(roster, bytes);
    const TableCheck check = check_table_bytes(bytes, !read_whole, loaded ? &roster : nullptr);
    for (const Finding& finding : check.findings) {
        if (finding.line == 0) {
            std::fprintf(stdout, "%s: %s\n", table_name, finding.text.c_str());
        } else {
            std::fprintf(stdout, "%s:%zu: %s\n", table_name, finding.line, finding.text.c_str());
        }
    }
    std::fprintf(stdout,
                 check.abnormal ? "%s: %zu entries, %zu cannot be marked: the table is abnormal\n"
                                : "%s: %zu entries, %zu cannot be marked\n",
                 table_name, check.entries, check.unmarkable);
    std::fflush(stdout);
    if (check.abnormal) {
        return kExitFault;
    }
    return check.findings.empty() ? 0 : 1;
}

}  // namespace tolvank
