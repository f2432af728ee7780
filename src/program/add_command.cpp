// `tolvank --add ID NAME [table]`: a walk-in added to the roll call of the directory, running
// or not. Under the desks' locks the table gets the walk-in's line, then the listing its
// entry, then the journal the addition, which is what makes it the roll call's: a run cut
// before that line leaves whole lines in the table (and the listing) that the next --add
// finishes first, and every refusal changes nothing.
#include "program/add_command.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "console/host.hpp"
#include "console/standard_sinks.hpp"
#include "core/byte_rules.hpp"
#include "core/earlier_listing.hpp"
#include "core/journal_format.hpp"
#include "core/listing_format.hpp"
#include "core/rules.hpp"
#include "core/table_check.hpp"
#include "core/texts.hpp"
#include "core/walk_in.hpp"
#include "program/place_checks.hpp"
#include "program/standard_output.hpp"
#include "program/table_loading.hpp"
#include "store/desk_locks.hpp"
#include "store/journal_file.hpp"
#include "store/listing_file.hpp"
#include "store/places.hpp"
#include "store/replacement.hpp"
#include "store/table_file.hpp"

namespace tolvank {

namespace {

// How long an addition waits for the desks' marks or a start, and when it says so.
constexpr auto kBusyWait = std::chrono::seconds(10);
constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kWaitStep = std::chrono::milliseconds(10);

// Waits for `try_once` in steps, said after a second, given up after ten; an end signal,
// at its default, ends the wait and the program, nothing changed.
template <typename Try>
bool wait_for(Try try_once, bool& told) {
    const auto since = std::chrono::steady_clock::now();
    while (!try_once()) {
        const auto waited = std::chrono::steady_clock::now() - since;
        if (waited >= kBusyWait) {
            return false;
        }
        if (!told && waited >= kQuietWait) {
            std::fputs(text::kWalkInWaits, stderr);
            told = true;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
    return true;
}

// The roll call, alone or among its desks, and then the desks' marks; the exit status when
// they cannot be had.
std::optional<int> hold_roll_call(DeskLock& desks, const Directory& directory) {
    bool told = false;
    Lock lock = Lock::failed;
    const bool held = wait_for(
        [&] {
            lock = lock_for_addition(desks, directory);
            return lock != Lock::busy;
        },
        told);
    if (!held) {
        return fail_with(text::kWalkInGaveUp, kJournalName, kExitFault);
    }
    if (lock != Lock::held || !locks_trusted_here()) {
        return fail_with(text::kNoLocksToShare, kJournalName, kExitFault);
    }
    if (!wait_for([&] { return try_hold_marks(desks); }, told)) {
        return fail_with(text::kWalkInGaveUp, kJournalName, kExitFault);
    }
    return std::nullopt;
}

// Why the plan refuses the addition, said; the exit status.
int refuse(const AdditionPlan& plan, const CommandLine& line, std::size_t roll_call) {
    switch (plan.refusal) {
        case AdditionRefusal::whitespace: {
            const std::string_view id(line.add_id);
            const bool id_breaks = id.empty() || std::any_of(id.begin(), id.end(), is_table_space);
            return fail_with(text::kWalkInSpaces, id_breaks ? line.add_id : line.add_name, kExitFault);
        }
        case AdditionRefusal::other_table:
            std::fprintf(stderr, text::kWalkInOtherTable, roll_call, shown_in(message_sink(), line.table_name).c_str());
            return kExitFault;
        case AdditionRefusal::same_id: {
            // Entry i is on line i + 1: no line before the last entry is without one.
            const Sink& messages = message_sink();
            std::fprintf(stderr, text::kWalkInKnown, shown_in(messages, plan.holder_id).c_str(),
                         shown_in(messages, plan.holder_name).c_str(), plan.holder + 1,
                         shown_in(messages, line.table_name).c_str());
            return kExitFault;
        }
        case AdditionRefusal::full: return fail_with(text::kWalkInFull, line.table_name, kExitFault);
        case AdditionRefusal::table_rules: return fail_with(text::kWalkInRules, line.table_name, kExitFault);
        case AdditionRefusal::new_findings: {
            std::fputs(text::kWalkInFindings, stderr);
            const std::string name = shown_in(message_sink(), shown(line.table_name));
            for (const Finding& finding : plan.findings) {
                std::fprintf(stderr, "%s:%zu: %s\n", name.c_str(), finding.line,
                             shown_in(message_sink(), shown(finding.text)).c_str());
            }
            return kExitFault;
        }
        case AdditionRefusal::none: break;
    }
    return kExitFault;
}

// How many of the walk-ins the listing holds already (a run cut after writing them), when
// it is the roll call's listing with them; nothing when it is none.
std::optional<std::size_t> walk_ins_listed(AdditionPlan& plan, const Directory& directory) {
    std::string listing;
    if (read_listing(directory, listing_size(plan.grown) + 1, [&](std::string_view piece) { listing.append(piece); }) !=
        ListingRead::read) {
        return std::nullopt;
    }
    Roster& listed = plan.before;  // grown one walk-in at a time, as the listing may hold them
    for (std::size_t held = 0;; ++held) {
        if (take_marks_from_listing(listed, listing)) {
            return held;
        }
        if (held == plan.walk_ins.size() || !add_entry(listed, plan.walk_ins[held].id, plan.walk_ins[held].name)) {
            return std::nullopt;
        }
    }
}

// The files written, in the order that a cut leaves sound: the table, the listing, the
// journal; a failure before the journal holds the addition undoes the appends. The exit status.
int write_addition(const AdditionPlan& plan, const CommandLine& line, const Place& listing, std::size_t listed,
                   const RecordedRollCall& call) {
    off_t table_size = -1;
    off_t listing_size_before = -1;
    const auto undo = [&](const char* name) {
        if (listing_size_before >= 0) {
            cut_back(listing.path, listing_size_before);
        }
        if (table_size >= 0) {
            cut_back(line.table_name, table_size);
        }
        return fail_with(text::kCannotWrite, name, kExitFault);
    };
    if (!plan.appended.empty() && !append_lines(line.table_name, plan.appended, &table_size)) {
        return fail_with(text::kCannotWrite, line.table_name, kExitFault);
    }
    const std::string lines = listing_lines_from(plan.grown, plan.entries_before + listed);
    if (!lines.empty() && !append_lines(listing.path, lines, &listing_size_before)) {
        return undo(kListingName);
    }
    Journal journal = open_journal();
    journal.roll_call = call.written;
    journal.identity = call.identity;
    const bool journaled = journal_walk_ins(journal, line.table_name, plan.walk_ins);
    // Lines that went out whole are the roll call's, flushed or not.
    const bool on_record = journaled || (journal.fd >= 0 && journal.pending.empty());
    const bool closed = close_journal(journal);
    if (!on_record) {
        return undo(kJournalName);
    }
    for (const WalkIn& walk_in : plan.walk_ins) {
        std::fprintf(stdout, text::kWalkInAdded, shown_in(output_sink(), walk_in.id).c_str(),
                     shown_in(output_sink(), walk_in.name).c_str(), walk_in.entry, call.number);
    }
    if (!journaled || !closed) {
        std::fflush(stdout);
        return fail_with(text::kCannotWrite, kJournalName, kExitFault);
    }
    return finish_output(kExitAnswered);
}

// The addition, once the locks are held: the roll call that the latest start began or went
// on with, the table planned on, the listing matched, the files written.
int add_under_locks(const CommandLine& line, const Directory& directory, const Place& listing) {
    const std::optional<JournalRecord> record = read_journal(kJournalName);
    if (!record.has_value() || record->latest_start.written == 0) {
        return fail_with(text::kNoJournal, kJournalName, kExitNoJournal);
    }
    const std::optional<RecordedRollCall> call = read_roll_call_named(kJournalName, record->latest_start.identity);
    if (!call.has_value()) {
        return fail_with(text::kNoJournal, kJournalName, kExitNoJournal);
    }
    const std::optional<std::string> table = read_whole_table(line.table_name);
    if (!table.has_value()) {
        return cannot_open(line.table_name, kExitNoTable);
    }
    AdditionPlan plan = plan_addition(*table, call->fingerprint, call->entries, line.add_id, line.add_name);
    if (plan.refusal != AdditionRefusal::none) {
        return refuse(plan, line, call->number);
    }
    const std::optional<std::size_t> listed = walk_ins_listed(plan, directory);
    if (!listed.has_value()) {
        return fail_with(text::kListingMismatch, kListingName, kExitFault);
    }
    sigset_t signals_before;
    hold_signals(signals_before);  // the three files are changed whole or not at all
    const int status = write_addition(plan, line, listing, *listed, *call);
    let_signals_in(signals_before);
    return status;
}

}  // namespace

int add_command(const CommandLine& line) {
    set_up_standard_output();
    const Directory directory = look_at_current_directory();
    const Place listing = place_of(kListingName, directory);
    if (listing.kind == Place::refused || same_file(kListingName, line.table_name)) {
        return cannot_open(kListingName, kExitFault);
    }
    if (const std::optional<int> refused = refuse_journal(directory, line.table_name)) {
        return *refused;
    }
    if (place_of(kJournalName, directory).kind == Place::missing) {
        return fail_with(text::kNoJournal, kJournalName, kExitNoJournal);
    }
    if (listing.kind != Place::regular) {
        return cannot_open(kListingName, kExitNoListing);
    }
    DeskLock desks;
    if (const std::optional<int> failed = hold_roll_call(desks, directory)) {
        return *failed;
    }
    const int status = add_under_locks(line, directory, listing);
    release_marks(desks);
    return status;
}

}  // namespace tolvank
