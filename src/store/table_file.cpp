// The table's file opened, and its bytes read for the loader as its kind allows.
#include "store/table_file.hpp"

#include "core/byte_rules.hpp"
#include "core/rules.hpp"
#include "core/table_reading.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tolvank {

namespace {

// Up to `size` bytes of the stream `table`, through its descriptor when it has one.
std::ptrdiff_t read_from(std::FILE* table, char* into, std::size_t size) {
    const int fd = fileno(table);
    if (fd < 0) {
        const std::size_t got = std::fread(into, 1, size, table);
        return got == 0 && std::ferror(table) != 0 ? kReadFailed : static_cast<std::ptrdiff_t>(got);
    }
    for (;;) {
        const ssize_t got = read(fd, into, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            return kReadFailed;
        }
    }
}

// Up to `size` bytes of the table `reader`, each added to its fingerprint.
std::ptrdiff_t read_table_bytes(void* reader, char* into, std::size_t size) {
    TableFile& table = *static_cast<TableFile*>(reader);
    const std::ptrdiff_t got = read_from(table.stream, into, size);
    if (got > 0) {
        add_to_fingerprint(table.fingerprint, {into, static_cast<std::size_t>(got)});
    }
    return got;
}

constexpr std::size_t kPiece = std::size_t{64} * 1024;

}  // namespace

std::FILE* open_table(const char* name) {
    std::FILE* table = std::fopen(name, "rb");
    struct stat status {};
    if (table != nullptr && (fstat(fileno(table), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(table);
        return nullptr;
    }
    return table;
}

TableSource table_source(TableFile& table) {
    TableSource source{read_table_bytes, &table, std::nullopt};
    const int fd = fileno(table.stream);
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0) {
        source.whole_size = static_cast<std::size_t>(status.st_size);
    }
    return source;
}

void close_table(TableFile& table) {
    if (table.stream != nullptr) {
        std::fclose(table.stream);
        table.stream = nullptr;
    }
}

namespace {

// The most that a check reserves for a table's bytes before it reads them: any table that
// loads is far smaller.
constexpr std::size_t kMostReservedForCheck = std::size_t{256} << 20;

}  // namespace

bool read_table_for_check(std::FILE* table, std::string& bytes) {
    // A file's bytes are kept in one allocation of its size, not grown and copied as they
    // come; its size is a hint only, bounded, since a table may grow as it is read.
    struct stat status {};
    if (fstat(fileno(table), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        bytes.reserve(std::min(static_cast<std::size_t>(status.st_size), kMostReservedForCheck) + 1);
    }
    std::string piece(kPiece, '\0');
    TableReading reading;
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, kPiece, table);
        if (!keep_piece(reading, bytes, std::string_view(piece).substr(0, got))) {
            if (const void* ctrl_z = std::memchr(piece.data(), kCtrlZ, got)) {
                // Whether lines follow the Ctrl-Z is a finding: a piece more when its own
                // piece has nothing after it. A read error there is no part of the table.
                const char* after = static_cast<const char*>(ctrl_z) + 1;
                const char* end = piece.data() + got;
                if (got == kPiece && std::all_of(after, end, [](char c) { return is_table_space(c) || c == kCtrlZ; })) {
                    bytes.append(piece.data(), std::fread(piece.data(), 1, kPiece, table));
                }
            }
            std::fclose(table);
            return true;
        }
        if (got < kPiece) {
            const bool read = std::ferror(table) == 0;
            std::fclose(table);
            return read;
        }
    }
}

std::optional<std::string> read_export(std::FILE* file) {
    std::string bytes;
    std::string piece(kPiece, '\0');
    for (std::size_t got = 1; got > 0 && bytes.size() <= kMaxExportBytes;) {
        got = std::fread(piece.data(), 1, piece.size(), file);
        bytes.append(piece, 0, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::nullopt : std::optional<std::string>(std::move(bytes));
}

std::optional<std::string> read_whole_table(const char* name) {
    std::FILE* table = open_table(name);
    struct stat status {};
    if (table == nullptr || fstat(fileno(table), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (table != nullptr) {
            std::fclose(table);
        }
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 65536> piece;  // written before read
    std::ptrdiff_t got = 0;
    while ((got = read_from(table, piece.data(), piece.size())) > 0) {
        bytes.append(piece.data(), static_cast<std::size_t>(got));
    }
    std::fclose(table);
    if (got < 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tolvank
