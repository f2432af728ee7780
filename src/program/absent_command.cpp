// `tolvank --absent`: the listing of the directory read back, no longer than the
// listing of the table can be, and the entries it does not mark present printed.
#include "program/absent_command.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "console/standard_sinks.hpp"
#include "core/absent_list.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/place_checks.hpp"
#include "program/standard_output.hpp"
#include "store/places.hpp"

namespace tolvank {

int absent_command(Roster& roster) {
    if (const std::optional<int> failed = take_listing_marks(roster, look_at_current_directory())) {
        return *failed;
    }
    const std::string table = absent_table(roster);
    put_fields(output_sink(), table);
    const int status = finish_output(kExitAnswered);
    if (status == kExitAnswered) {
        std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    }
    return status;
}

}  // namespace tolvank
