// The table's file opened, and its bytes read for the loader as its kind allows.
#include "store/table_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace tolvank
