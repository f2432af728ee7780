// What is read back from the journal: the history, a restored listing and the report.
#include "program/journal_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/rules.hpp"
#include "core/texts.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"

namespace tolvank {

namespace {

int status_of_output(int status) {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? status : kExitFault;
}

// Writes the listing of `roster` at its place, as a start writes its listing: beside it,
// flushed to the disk and renamed there, so that the listing is at every moment the old
// one or the new; a device takes it as it is.
bool replace_listing(const Roster& roster, const Place& place) {
    Listing listing;
    if (place.kind == Place::device) {
        listing.fd = open(place.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (listing.fd < 0) {
            return false;
        }
    } else {
        listing.place = place.path;
    }
    const bool written = start_listing(listing, roster);
    return finish_listing(listing) && written;
}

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

}  // namespace

int show_history() {
    JournalInterest totals;
    totals.every_call_marks = true;
    const std::optional<JournalRecord> record = read_journal(kJournalName, totals);
    if (!record.has_value()) {
        std::fprintf(stderr, text::kNoJournal, kJournalName);
        return kExitNoTable;
    }
    for (const std::unique_ptr<RecordedRollCall>& call : record->calls) {
        assert(call != nullptr);  // every roll call asked about
        const std::string line = history_line(*call);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return status_of_output(kExitAnswered);
}

std::optional<JournalRecord> read_journal_for_restore(const char* number) {
    JournalInterest marks;
    marks.marks_of.push_back(number_typed(number));
    return read_journal(kJournalName, marks);
}

const RecordedRollCall* recorded_roll_call(const JournalRecord& record, const char* number) {
    return roll_call_numbered(record, number_typed(number));
}

int restore_listing(const Roster& roster, const char* table_name, const RecordedRollCall& call, const Place& place) {
    if (!replace_listing(roster, place)) {
        std::fprintf(stderr, text::kCannotWrite, kListingName);
        return kExitFault;
    }
    Journal journal = open_journal();
    const bool journaled =
        start_journal(journal, JournalEvent::restored, table_name, roster, call.fingerprint, call.number) &&
        close_journal(journal);
    std::fputs(text::kTotalsStart, stderr);
    std::fprintf(stderr, text::kPresentTotal, count_present(roster));
    std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    if (!journaled) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
        return kExitFault;
    }
    return kExitAnswered;
}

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
    return status_of_output(kExitAnswered);
}

}  // namespace tolvank
