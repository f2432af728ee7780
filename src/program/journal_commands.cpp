// What is read back from the journal: the history and the report.
#include "program/journal_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules.hpp"
#include "core/texts.hpp"
#include "program/place_checks.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"

namespace tolvank {

namespace {

// A CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break.
void put_field(std::string_view field, bool last) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        std::fwrite(field.data(), 1, field.size(), stdout);
    } else {
        std::fputc('"', stdout);
        for (const char c : field) {
            if (c == '"') {
                std::fputc('"', stdout);
            }
            std::fputc(c, stdout);
        }
        std::fputc('"', stdout);
    }
    std::fputs(last ? "\r\n" : ",", stdout);
}

// The roll call that the listing of `roster` belongs to, with the times and desks of its
// marks; nothing when the journal has none. Read twice, so that the times are kept for
// that roll call and the ones it was restored from alone, however many the journal holds.
std::optional<RecordedRollCall> roll_call_with_times(const Roster& roster, std::uint64_t fingerprint) {
    const std::optional<JournalRecord> record = read_journal(kJournalName);
    const RecordedRollCall* call = record ? roll_call_of(*record, fingerprint, roster.marks) : nullptr;
    if (call == nullptr) {
        return std::nullopt;
    }
    std::vector<std::size_t> restored_from;
    for (std::size_t number = call->number; number != 0;) {
        restored_from.push_back(number);
        const auto found = record->calls.find(number);
        number = found != record->calls.end() && found->second.from < number ? found->second.from : 0;
    }
    const std::optional<JournalRecord> with_times = read_journal(kJournalName, JournalDetail::times, restored_from);
    if (!with_times || with_times->calls.count(call->number) == 0) {
        return std::nullopt;
    }
    return with_times->calls.at(call->number);
}

// The report of a roster that holds the listing's marks: a CSV row per entry with the
// time and desk of its latest mark in the journal; the exit status.
int print_report(const Roster& roster, std::uint64_t fingerprint) {
    const std::optional<RecordedRollCall> journaled = roll_call_with_times(roster, fingerprint);
    const RecordedRollCall* call = journaled ? &*journaled : nullptr;
    std::fwrite(kUtf8ByteOrderMark.data(), 1, kUtf8ByteOrderMark.size(), stdout);
    std::fputs(text::kReportHeader, stdout);
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        put_field(std::to_string(entry), false);
        put_field(id_of(roster, entry), false);
        put_field(name_of(roster, entry), false);
        put_field(roster.marks[entry] == 1 ? "1" : "0", false);
        const std::pair<std::string, std::string>* marked = nullptr;
        if (call != nullptr) {
            const auto found = call->last_marks.find(entry);
            marked = found != call->last_marks.end() ? &found->second : nullptr;
        }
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
    const std::optional<JournalRecord> record = read_journal(kJournalName);
    if (!record.has_value()) {
        std::fprintf(stderr, text::kNoJournal, kJournalName);
        return kExitNoJournal;
    }
    for (const auto& [number, call] : record->calls) {
        const std::string line = history_line(call);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return finish_output(kExitAnswered);
}

const RecordedRollCall* recorded_roll_call(const JournalRecord& record, const char* number) {
    std::size_t wanted = 0;
    const char* end = number + std::strlen(number);
    const auto [at, error] = std::from_chars(number, end, wanted);
    const auto found = record.calls.find(wanted);
    if (error != std::errc{} || at != end || found == record.calls.end()) {
        return nullptr;
    }
    return &found->second;
}

int report_command(const char* table_name) {
    const Directory directory = look_at_current_directory();
    if (const std::optional<int> refused = refuse_journal(directory, table_name)) {
        return *refused;
    }
    Roster roster;
    std::uint64_t fingerprint = 0;
    if (const std::optional<int> failed = load_table(roster, table_name, &fingerprint)) {
        return *failed;
    }
    if (const std::optional<int> failed = take_listing_marks(roster, directory)) {
        return *failed;
    }
    return print_report(roster, fingerprint);
}

}  // namespace tolvank
