// The import of a spreadsheet's export over arbitrary bytes: a refused export has an
// error and no table; any other gives a table that loads as it is, one entry per line,
// each line its entry's ID, a tab and its name, every ID once, all of it UTF-8.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "core/roster.hpp"
#include "core/rules.hpp"
#include "fuzz_support.hpp"
#include "import/csv_import.hpp"
#include "import/text_encoding.hpp"

namespace {

using namespace tolvank;

void check_table(const Import& import) {
    FUZZ_CHECK(import.entries >= 1 && import.entries <= kMaxEntries);
    FUZZ_CHECK(utf8_prefix(import.table) == import.table.size());
    BytesReader reader{import.table};
    Roster roster;
    FUZZ_CHECK(load_roster(roster, bytes_source(reader)) == Loading::loaded);
    FUZZ_CHECK(entry_count(roster) == import.entries);
    std::string_view rest = import.table;
    std::set<std::string_view> ids;
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        const std::string line = std::string(id_of(roster, entry)) + '\t' + std::string(name_of(roster, entry)) + '\n';
        FUZZ_CHECK(rest.starts_with(line));
        rest.remove_prefix(line.size());
        FUZZ_CHECK(ids.insert(id_of(roster, entry)).second);
    }
    FUZZ_CHECK(rest.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Every other input takes the columns the other way round, by number.
    static const char* const kSwapped[] = {"2", "1"};
    const bool swapped = size > 0 && (data[0] & 1) != 0;
    const Import import =
        import_export(bytes, swapped ? std::span<const char* const>(kSwapped) : std::span<const char* const>());
    bool error = false;
    for (const ImportFinding& finding : import.findings) {
        error = error || finding.severity == Severity::error;
        FUZZ_CHECK(!finding.text.empty());
    }
    FUZZ_CHECK(import.refused == error);
    if (import.refused) {
        FUZZ_CHECK(import.table.empty() && import.entries == 0);
    } else {
        check_table(import);
    }
    return 0;
}
