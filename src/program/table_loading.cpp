// The table opened and loaded for a command, each failure said once with its status.
#include "program/table_loading.hpp"

#include <cstdio>

#include "console/standard_sinks.hpp"
#include "console/surroundings.hpp"
#include "core/earlier_listing.hpp"
#include "core/listing_format.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "store/journal_file.hpp"
#include "store/table_file.hpp"

namespace tolvank {

// The message itself is the format string, so it must hold one %s and no other conversion. The
// string made by shown_in lives until fprintf has returned, which keeps its c_str() valid.
int fail_with(const char* message, const char* name, int status) {
    std::fprintf(stderr, message, shown_in(message_sink(), name).c_str());
    return status;
}

int cannot_open(const char* name, int status) {
    return fail_with(text::kCannotOpen, name, status);
}

std::optional<int> load_table(Roster& roster, const char* table_name, std::uint64_t* fingerprint) {
    TableFile table{open_table(table_name), {}};
    if (table.stream == nullptr) {
        return cannot_open(table_name, kExitNoTable);
    }
    const Loading loading = load_roster(roster, table_source(table));
    // Closed before the result is looked at, so that no return below leaves the stream open. The
    // fingerprint is still read from `table` after this.
    close_table(table);
    if (loading != Loading::loaded) {
        // Running out of memory adds its own message, then goes on to the same abnormal-table
        // message, hint and status as other failed loads.
        if (loading == Loading::out_of_memory) {
            std::fputs(text::kOutOfMemory, stderr);
        }
        std::fputs(text::kAbnormalTable, stderr);
        give_check_hint(this_display(), table_name);
        return kExitFault;
    }
    if (fingerprint != nullptr) {
        *fingerprint = fingerprint_of(table.fingerprint);
    }
    return std::nullopt;
}

}  // namespace tolvank
