// `tolvank --check`: the table read once, from a file or a pipe, checked, and the findings
// printed.
#include "program/check_command.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/standard_sinks.hpp"
#include "core/byte_rules.hpp"
#include "core/roster.hpp"
#include "core/rules.hpp"
#include "core/table_check.hpp"
#include "core/table_reading.hpp"
#include "core/texts.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/places.hpp"
#include "store/table_file.hpp"

namespace tolvank {

namespace {

// Runs the loader on the bytes already read, from memory, since a table from a pipe
// cannot be read twice. False when the loader refuses them.
bool load_bytes(Roster& roster, std::string_view bytes) {
    BytesReader reader{bytes};
    TableSource source = bytes_source(reader);
    // Their size is known: the loader takes room for them once, not doubling as they come.
    source.whole_size = bytes.size();
    const Loading loading = load_roster(roster, source);
    if (loading == Loading::out_of_memory) {
        std::fputs(text::kOutOfMemory, stderr);
    }
    return loading == Loading::loaded;
}

// Reads the table, loads it and checks it, with the text of every finding or only of
// those told in full.
TableCheck read_and_check(std::FILE* table, bool every_finding) {
    std::string bytes;
    const bool read_whole = read_table_for_check(table, bytes);
    Roster roster;
    const bool loaded = read_whole && load_bytes(roster, bytes);
    return check_table_bytes(bytes, !read_whole, loaded ? &roster : nullptr, every_finding);
}

// The check's index allocates arrays of the IDs' size and frees them one after another.
// Left to itself, malloc raises its bar for mapping an allocation apart to the size of the
// first such array freed, and keeps the later ones in its heap, where what is freed stays
// in memory: with the bar fixed, each is mapped apart and handed back when freed.
void hand_back_freed_arrays() {
    constexpr int kMappedApartFrom = 128 << 10;  // malloc's own first bar
    mallopt(M_MMAP_THRESHOLD, kMappedApartFrom);
}

}  // namespace

int check_command(const char* table_name, bool every_finding) {
    hand_back_freed_arrays();
    std::FILE* table = open_table(table_name);
    if (table == nullptr) {
        return cannot_open(table_name, kExitNoTable);
    }
    std::optional<TableCheck> checked;
    try {
        checked = read_and_check(table, every_finding);
    } catch (const std::bad_alloc&) {
        // A table that loads may still hold more IDs than the check's index of them fits
        // in: said as the loader says it, not a crash.
        std::fputs(text::kOutOfMemory, stderr);
        return kExitFault;
    }
    const TableCheck& check = *checked;
    // A finding holds the table's bytes, shown visibly whatever the output is: a
    // finding is read by a person, and a table's escape sequences must not act on the
    // terminal nor hide in a file that is later shown on one; to a terminal, also what
    // only a terminal acts on.
    const Sink& out = output_sink();
    const std::string name = shown_in(out, shown(table_name));
    // Put together by hand, since a table with thousands of findings would spend more
    // time in printf than in the check.
    std::string line;
    const std::vector<Finding> brief = every_finding ? std::vector<Finding>{} : in_brief(check.findings);
    for (const Finding& finding : every_finding ? check.findings : brief) {
        line.assign(name);
        if (finding.line != 0) {
            line += ':';
            line += std::to_string(finding.line);
        }
        line += ": ";
        line += shown(finding.text);
        line += '\n';
        put_fields(out, line);
    }
    std::fprintf(stdout, text::kCheckSummary, name.c_str(), check.entries,
                 check.entries == 1 ? text::kEntry : text::kEntries, check.unmarkable,
                 check.abnormal ? text::kSummaryAbnormal : "");
    if (check.abnormal) {
        return finish_output(kExitFault);
    }
    return finish_output(check.findings.empty() ? kExitAnswered : kExitFindings);
}

}  // namespace tolvank
