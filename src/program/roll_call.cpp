// The key loop of the roll call, and its end.
#include "program/roll_call.hpp"

#include <chrono>
#include <string>

#include "console/surroundings.hpp"
#include "console/view.hpp"
#include "core/dialogue.hpp"
#include "core/rules.hpp"
#include "core/texts.hpp"

namespace tolvank {

namespace {

// A desk waits this long for another desk's hold on the marks before it says so.
constexpr auto kQuietWait = std::chrono::seconds(1);
// And looks at the keys and the signals this often meanwhile.
constexpr int kWaitStepMs = 10;

// A failure shows at once, after the dialogue printed before it, so that the operator knows
// before going on.
void report_failure(const char* name, std::FILE* out) {
    std::fflush(out);
    std::fprintf(stderr, text::kCannotWrite, name);
}

void report(const RecordedMark& recorded, std::FILE* out) {
    if (recorded.listing_failed_first) {
        report_failure(kListingName, out);
    }
    if (recorded.journal_failed_first) {
        report_failure(kJournalName, out);
    }
}

}  // namespace

bool hold_for(const MarkBook& book, Roster& roster, std::size_t entry, const KeySource& keys, const View& view,
              int& given_up_by) {
    const auto since = std::chrono::steady_clock::now();
    bool told = false;
    while (!book.hold(book.book, roster, entry)) {
        if (!told && std::chrono::steady_clock::now() - since >= kQuietWait) {
            std::FILE* const told_on = view.display.shows_controls ? view.out : stderr;
            std::fflush(view.out);
            std::fputs(text::kWaitingForDesk, told_on);
            std::fflush(told_on);
            told = true;
        }
        const int key = key_within(keys, kWaitStepMs);
        if (key == kEndOfKeys || key == kCancelKey) {
            given_up_by = key;
            return false;
        }
    }
    return true;
}

MarkBook attendance_book(Attendance& attendance) {
    MarkBook book;
    book.book = &attendance;
    book.look = [](void* at, Roster& roster) { return look_at_marks(*static_cast<Attendance*>(at), roster); };
    book.hold = [](void* at, Roster& roster, std::size_t entry) {
        return hold_for_answer(*static_cast<Attendance*>(at), roster, entry);
    };
    book.record = [](void* at, const Roster& roster, const std::size_t* marked) {
        return record_answer(*static_cast<Attendance*>(at), roster, marked);
    };
    book.when_marked = [](void* at, std::size_t entry, std::string& time, std::string& desk) {
        const Journal& journal = static_cast<Attendance*>(at)->journal;
        return !journal.identity.empty() && last_mark_of(kJournalName, journal.identity, entry, time, desk);
    };
    return book;
}

int roll_call(Roster& roster, Attendance& attendance, Console& keys, std::FILE* out, bool scanner) {
    const Display display = display_for(surroundings_of(keys.fd, fileno(out), fileno(stderr)));
    give_hint(display.key_hints, scanner ? text::kScanHint : text::kKeysHint);
    View view;
    view.out = out;
    view.display = display;
    if (scanner) {
        take_scanned_roll_call(roster, key_source_of(keys), view, attendance_book(attendance));
    } else {
        take_roll_call(roster, key_source_of(keys), view, attendance_book(attendance));
    }
    close_console(keys);
    const EndedAttendance ended = end_attendance(attendance, roster);
    if (ended.journal_failed_first) {
        report_failure(kJournalName, stdout);
    }
    std::fputs(text::kTotalsStart, stderr);
    std::fprintf(stderr, text::kPresentTotal, count_present(roster));
    std::fprintf(stderr, text::kAbsentTotal, count_absent(roster));
    if (!ended.listing_written) {
        std::fprintf(stderr, text::kCannotWrite, kListingName);
    }
    if (!ended.journaled) {
        std::fprintf(stderr, text::kCannotWrite, kJournalName);
    }
    return ended.listing_written && ended.journaled ? kExitDone : kExitFault;
}

void take_roll_call(Roster& roster, const KeySource& keys, View& view, const MarkBook& book) {
    RollCall call;
    call.search_text.reserve(kLongestSearch);
    SearchIndex index;
    Matches found;
    found.text.reserve(kLongestSearch);
    std::string prompt_again;
    bool put_back_told = false;
    for (;;) {
        show_prompt(view, call);
        int key = next_key(keys, prompt_again_of(view, call, prompt_again));
        // Every mark shown and asked about is the roll call's, whichever desk set it; the
        // one asked about is read, decided on and recorded as one step across desks.
        const bool answering = asks_about_an_entry(call.question);
        if (answering && !hold_for(book, roster, call.entry, keys, view, key)) {
            // The question given up: the dialogue takes it as the end of its answers, a cancel.
            show_step(view, feed_key(call, roster, index, kEndOfKeys, found), roster, found);
            continue;
        }
        const std::size_t entries_before = entry_count(roster);
        if (!answering && book.look(book.book, roster) && !put_back_told) {
            std::fflush(view.out);
            std::fprintf(stderr, text::kListingPutBack, kListingName);
            put_back_told = true;  // once a run: the operator knows; other desks say it too
        }
        if (entry_count(roster) != entries_before) {
            index = SearchIndex{};  // walk-ins added: searched from this key on
        }
        const Step step = feed_key(call, roster, index, key, found);
        const RecordedMark recorded =
            answering ? book.record(book.book, roster, step.marked ? &*step.marked : nullptr) : RecordedMark{};
        show_step(view, step, roster, found);
        if (step.ended) {
            return;
        }
        if (step.marked) {
            confirm_recorded_mark(view, roster, *step.marked, recorded);
        }
    }
}

void confirm_recorded_mark(const View& view, const Roster& roster, std::size_t entry, const RecordedMark& recorded) {
    report(recorded, view.out);
    show_confirmation(view, roster, entry);
    if (recorded.listing_still_behind) {
        // Still behind since an earlier failure: each mark says it is not yet safe.
        std::fflush(view.out);
        std::fprintf(stderr, text::kMarkNotOnDisk, kListingName);
    }
    if (!recorded.on_record) {
        std::fflush(view.out);
        std::fprintf(stderr, text::kMarkNotOnRecord, kJournalName);
    }
}

}  // namespace tolvank
