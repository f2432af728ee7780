#include <sys/stat.h>

#include <cstdio>

#include "rollcall/console.hpp"
#include "rollcall/host.hpp"
#include "rollcall/roll_call.hpp"
#include "roster/roster.hpp"

namespace {

// Opens the table for reading; a directory counts as a file that cannot be opened.
std::FILE* open_table(const char* name) {
    std::FILE* table = std::fopen(name, "rb");
    struct stat status {};
    if (table != nullptr && (fstat(fileno(table), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(table);
        return nullptr;
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tolvank;
    Roster roster;
    if (argc > 2) {
        std::fputs("Usage: tolvank <filename>\n", stderr);
        return kExitUsage;
    }
    set_up_standard_output();
    // Emptied before the table is even opened: a failed start leaves no stale listing.
    std::FILE* listing_file = std::fopen(kListingName, "w+");
    if (listing_file == nullptr) {
        std::fprintf(stderr, "File can not open.(%s)\n", kListingName);
        return kExitFault;
    }
    const char* table_name = argc == 2 ? argv[1] : "tolvank.tbl";
    std::FILE* table = open_table(table_name);
    if (table == nullptr) {
        std::fprintf(stderr, "File can not open.(%s)\n", table_name);
        return kExitNoTable;
    }
    if (!load_roster(roster, table)) {
        std::fputs("Abnormal TBL file.\n", stderr);
        return kExitFault;
    }
    Console keys = open_console(0, stdout);
    catch_signals();
    return roll_call(roster, listing_file, keys, stdout);
}
