// The table of the entries not marked present.
#include "core/absent_list.hpp"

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

}  // namespace tolvank
