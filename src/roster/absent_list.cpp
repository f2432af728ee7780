// The table of the entries not marked present.
#include "absent_list.hpp"

#include <cassert>

#include "listing.hpp"

namespace tolvank {

std::string absent_table(const Roster& roster) {
    std::string table;
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        if (roster.marks[entry] == 0) {
            table.append(id_of(roster, entry)).append(1, '\t').append(name_of(roster, entry)).append(1, '\n');
        }
    }
    return table;
}

std::size_t listing_size(const Roster& roster) {
    assert(entry_count(roster) > 0);
    // The last mark, then CR LF.
    return mark_offset(roster, entry_count(roster) - 1) + 3;
}

}  // namespace tolvank
