// A journal of full roll calls on a table, on standard output, for the benchmark of a
// start beside a long journal: the header, then for each roll call its start line, a mark
// line for every entry (everyone marked present) and its end line, as the program writes
// them. With NOTE, the note that the program keeps beside its journal after the last of
// them started goes into the file NOTE, as the text of the journal's extended attribute
// user.tolvank.latest_start.
//
// Usage: make_journal TABLE ROLL_CALLS [NOTE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal_format.hpp"

namespace {

// The IDs of the table: the first field of each line that has one.
std::vector<std::string> ids_of(std::string_view table) {
    std::vector<std::string> ids;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        const std::string_view line = table.substr(0, end);
        const std::size_t from = line.find_first_not_of(" \t\r\v\f");
        if (from != std::string_view::npos) {
            ids.emplace_back(line.substr(from, line.find_first_of(" \t\r\v\f", from) - from));
        }
        table.remove_prefix(std::min(end + 1, table.size()));
    }
    return ids;
}

tolvank::JournalLine line_of(tolvank::JournalEvent event, std::size_t roll_call, const std::string& identity) {
    tolvank::JournalLine line;
    line.time = "2026-12-20T08:00:00+0100";
    line.desk = "pts/1";
    line.roll_call = roll_call;
    line.identity = identity;
    line.event = event;
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: make_journal TABLE ROLL_CALLS [NOTE]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string table{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::string> ids = ids_of(table);
    const std::size_t roll_calls = std::strtoul(argv[2], nullptr, 10);
    std::string out(tolvank::kJournalHeader);
    std::uint64_t written = 0;
    tolvank::StartNote note;
    for (std::size_t number = 1; number <= roll_calls; ++number) {
        const std::string identity = tolvank::roll_call_identity(tolvank::fingerprint_of(std::to_string(number)));
        tolvank::JournalLine start = line_of(tolvank::JournalEvent::started, number, identity);
        start.table = argv[1];
        start.entries = ids.size();
        start.fingerprint = tolvank::fingerprint_of(table);
        start.absent = ids.size();
        out += tolvank::format_journal_line(start);
        note = {written + out.size(), number, identity};
        for (std::size_t entry = 0; entry < ids.size(); ++entry) {
            tolvank::JournalLine mark = line_of(tolvank::JournalEvent::marked, number, identity);
            mark.entry = entry;
            mark.id = ids[entry];
            mark.after = 1;
            out += tolvank::format_journal_line(mark);
        }
        tolvank::JournalLine end = line_of(tolvank::JournalEvent::ended, number, identity);
        end.present = ids.size();
        out += tolvank::format_journal_line(end);
        std::fwrite(out.data(), 1, out.size(), stdout);
        written += out.size();
        out.clear();
    }
    if (argc == 4) {
        std::ofstream(argv[3], std::ios::binary) << tolvank::start_note_text(note);
    }
    return 0;
}
