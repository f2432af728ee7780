// The table loader over arbitrary bytes: it must load exactly what the literal reading of
// the rules loads, or reject what that rejects, and say why; and the table check must call
// abnormal exactly what it rejects.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/roster.hpp"
#include "core/table_check.hpp"
#include "core/visible.hpp"
#include "fuzz_support.hpp"
#include "store/listing_file.hpp"
#include "store/table_file.hpp"
#include "table_model.hpp"

namespace {

using namespace tolvank;

bool is_field_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void check_listing(const Roster& roster, const testing::Entries& entries) {
    const int listing = memfd_create("listing", 0);
    FUZZ_CHECK(write_listing(roster, listing));
    const std::string written = read_back(listing);
    close(listing);
    FUZZ_CHECK(written == testing::model_listing(entries, std::string(entries.size(), '0')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int fd = memfd_create("table", 0);
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    std::FILE* table = fdopen(fd, "rb");
    Roster roster;
    TableFile file{table, {}};
    const Loading loading = load_roster(roster, table_source(file));
    std::fclose(table);
    const bool loaded = loading == Loading::loaded;
    const std::optional<testing::Entries> expected = testing::model_table(bytes);
    FUZZ_CHECK(loaded == expected.has_value());
    // --check calls a table abnormal exactly when the loader refuses it.
    const TableCheck check = check_table_bytes(bytes, false, loaded ? &roster : nullptr);
    FUZZ_CHECK(check.abnormal == !loaded);
    FUZZ_CHECK(!loaded || check.entries == entry_count(roster));
    // Told in brief or each, a finding is printable as it is shown: no byte of it a control.
    for (const Finding& finding : in_brief(check.findings)) {
        FUZZ_CHECK(!holds_control(shown(finding.text)));
    }
    if (!loaded) {
        return 0;
    }
    const std::size_t count = entry_count(roster);
    FUZZ_CHECK(count >= 1 && count <= 32767);
    FUZZ_CHECK(roster.id_starts.size() == count + 1 && roster.name_starts.size() == count);
    FUZZ_CHECK(roster.name_gap == 1 || roster.name_gap == 2);
    std::size_t field_bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        FUZZ_CHECK(field_bytes_before(roster, i) == field_bytes);
        field_bytes += id_of(roster, i).size() + name_of(roster, i).size();
        for (const std::string_view field : {id_of(roster, i), name_of(roster, i)}) {
            FUZZ_CHECK(!field.empty());
            FUZZ_CHECK(std::none_of(field.begin(), field.end(), is_field_space));
            FUZZ_CHECK(field.data()[field.size()] == '\0');
        }
        FUZZ_CHECK(id_of(roster, i) == (*expected)[i].first && name_of(roster, i) == (*expected)[i].second);
    }
    FUZZ_CHECK(field_bytes_before(roster, count) == field_bytes);
    FUZZ_CHECK(count_present(roster) == 0 && static_cast<std::size_t>(count_absent(roster)) == count);
    check_listing(roster, *expected);
    return 0;
}
