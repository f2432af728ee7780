// What is read back from the journal: the history and the report.
#include "program/journal_commands.hpp"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/standard_sinks.hpp"
#include "core/rules.hpp"
#include "core/spreadsheet_cells.hpp"
#include "core/texts.hpp"
#include "program/place_checks.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"

namespace tolvank {

namespace {

// A cell of the report, then a comma or, after the last of a row, CR LF; to a terminal, its
// controls spelt out first.
void put_field(std::string_view cell, bool last) {
    const std::string field = report_csv_field(shown_in(output_sink(), cell));
    std::fwrite(field.data(), 1, field.size(), stdout);
    std::fputs(last ? "\r\n" : ",", stdout);
}

// The number typed after --restore; 0, which no roll call has, when it is not one.
std::size_t number_typed(const char* number) {
    std::size_t wanted = 0;
    const char* end = number + std::strlen(number);
    const auto [at, error] = std::from_chars(number, end, wanted);
    return error == std::errc{} && at == end ? wanted : 0;
}

// The roll call that the listing of `roster` belongs to, with the times and desks of its
// marks; nothing when the journal has none. Read twice, so that the marks are kept for the
// roll calls on the table alone and the times for that roll call and the ones it was
// restored from, however many the journal holds.
std::optional<RecordedRollCall> roll_call_with_times(const Roster& roster, std::uint64_t fingerprint) {
    JournalInterest marks_on_table;
    marks_on_table.marks_on_table = fingerprint;
    std::optional<JournalRecord> record = read_journal(kJournalName, marks_on_table);
    const RecordedRollCall* call = record ? roll_call_of(*record, fingerprint, roster.marks) : nullptr;
    if (call == nullptr) {
        return std::nullopt;
    }
    std::vector<std::size_t> restored_from;
    for (const RecordedRollCall* link = call; link != nullptr;) {
        restored_from.push_back(link->number);
        link = link->from < link->number ? roll_call_numbered(*record, link->from) : nullptr;
    }
    const std::size_t number = call->number;
    record.reset();  // the first reading's marks are not needed while the second runs
    JournalInterest times;
    times.times_of = std::move(restored_from);
    std::optional<JournalRecord> with_times = read_journal(kJournalName, times);
    const RecordedRollCall* timed = with_times ? roll_call_numbered(*with_times, number) : nullptr;
    if (timed == nullptr) {
        return std::nullopt;
    }
    return std::move(*with_times->calls[number - 1]);
}

// The report as CSV on standard output; the exit status.
int print_report(const Report& report) {
    const Roster& roster = report.roster;
    std::fwrite(kUtf8ByteOrderMark.data(), 1, kUtf8ByteOrderMark.size(), stdout);
    std::fputs(text::kReportHeader, stdout);
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        put_field(std::to_string(entry), false);
        put_field(id_of(roster, entry), false);
        put_field(name_of(roster, entry), false);
        put_field(roster.marks[entry] == 1 ? "1" : "0", false);
        const std::pair<std::string, std::string>* marked = latest_mark(report, entry);
        put_field(marked != nullptr ? std::string_view(marked->first) : "", false);
        put_field(marked != nullptr ? std::string_view(marked->second) : "", true);
    }
    return finish_output(kExitAnswered);
}

}  // namespace

int show_history() {
    if (const std::optional<int> refused = refuse_journal(look_at_current_directory(), nullptr)) {
        return *refused;
    }
    JournalInterest totals;
    totals.every_call_marks = true;
    const std::optional<JournalRecord> record = read_journal(kJournalName, totals);
    if (!record.has_value()) {
        std::fprintf(stderr, text::kNoJournal, kJournalName);
        return kExitNoJournal;
    }
    for (const std::unique_ptr<RecordedRollCall>& call : record->calls) {
        assert(call != nullptr);  // every roll call asked about
        put_fields(output_sink(), history_line(*call));
    }
    return finish_output(kExitAnswered);
}

std::optional<JournalRecord> read_journal_for_restore(const char* number) {
    JournalInterest marks;
    marks.marks_of.push_back(number_typed(number));
    return read_journal(kJournalName, marks);
}

const RecordedRollCall* recorded_roll_call(const JournalRecord& record, const char* number) {
    return roll_call_numbered(record, number_typed(number));
}

std::optional<int> read_report(const char* table_name, Report& report) {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_journal(directory, table_name)) {
        return refused;
    }
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(report.roster, table_name, &fingerprint)) {
        return failed;
    }
    if (const std::optional<int> failed = take_listing_marks(report.roster, directory)) {
        return failed;
    }
    report.call = roll_call_with_times(report.roster, fingerprint);
    return std::nullopt;
}

const std::pair<std::string, std::string>* latest_mark(const Report& report, std::size_t entry) {
    if (!report.call) {
        return nullptr;
    }
    const auto found = report.call->last_marks.find(entry);
    return found != report.call->last_marks.end() ? &found->second : nullptr;
}

int report_command(const char* table_name) {
    Report report;
    if (const std::optional<int> failed = read_report(table_name, report)) {
        return *failed;
    }
    return print_report(report);
}

}  // namespace tolvank
