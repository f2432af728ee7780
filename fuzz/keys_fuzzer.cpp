// A key stream over a small roster, fed to the key loop as the program feeds it: it must
// end, keep every mark 0 or 1, and leave each entry with the mark its last confirmation
// line announced; on a terminal's screen, and fed to the core's dialogue with no view at
// all, it must end with the same marks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "core/dialogue.hpp"
#include "core/key_source.hpp"
#include "core/roster.hpp"
#include "fuzz_support.hpp"
#include "program/roll_call.hpp"

namespace {

using namespace tolvank;

// IDs that contain one another and differ only in case, and a double-byte name.
constexpr char kTable[] = "A1 Ann\nA2 Al\nB1 Bob\nb11 Bea\n3\xE0\x61 \x82\xA0\n";

Roster& small_roster() {
    static Roster roster = [] {
        Roster loaded;
        BytesReader reader{{kTable, sizeof kTable - 1}};
        FUZZ_CHECK(load_roster(loaded, bytes_source(reader)) == Loading::loaded);
        return loaded;
    }();
    return roster;
}

// The mark that each entry's last "PRESENTt" or "ABSENT" line announced, by "[id]-[name]".
// The lines are split by hand: libFuzzer traces every memcmp, which made a search of the
// whole output for each entry the slowest part of a run.
std::map<std::string, std::uint8_t, std::less<>> announced_marks(std::string_view output) {
    constexpr std::string_view kPresent = "\tPRESENTt: ";
    constexpr std::string_view kAbsent = "\tABSENT: ";
    std::map<std::string, std::uint8_t, std::less<>> marks;
    for (std::size_t start = 0, end = 0; start < output.size(); start = end + 1) {
        for (end = start; end < output.size() && output[end] != '\n'; ++end) {
        }
        const std::string_view line = output.substr(start, end - start);
        if (line.empty() || line[0] != '\t') {
            continue;
        }
        if (line.starts_with(kPresent)) {
            marks[std::string(line.substr(kPresent.size()))] = 1;
        } else if (line.starts_with(kAbsent)) {
            marks[std::string(line.substr(kAbsent.size()))] = 0;
        }
    }
    return marks;
}

// A roll call kept in the roster alone: every hold had at once, every mark recorded.
MarkBook book_in_memory() {
    MarkBook book;
    book.look = [](void* /*book*/, Roster& /*roster*/) { return false; };
    book.hold = [](void* /*book*/, Roster& /*roster*/, std::size_t /*entry*/) { return true; };
    book.record = [](void* /*book*/, const Roster& /*roster*/, const std::size_t* /*marked*/) {
        return RecordedMark{};
    };
    return book;
}

// The roll call on the keys `data`, shown as `screen` says: what it printed, with the
// roster's marks as it left them.
std::string roll_call_on(Roster& roster, const std::uint8_t* data, std::size_t size, const Display& screen) {
    std::fill(roster.marks.begin(), roster.marks.end(), 0);
    const int fd = memfd_create("keys", 0);
    FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
    lseek(fd, 0, SEEK_SET);
    Console keys = open_console(fd, nullptr);
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&bytes, &length);
    View view;
    view.out = out;
    view.display = screen;
    take_roll_call(roster, key_source_of(keys), view, book_in_memory());
    std::fclose(out);
    std::string output(bytes, length);
    std::free(bytes);
    close(fd);
    FUZZ_CHECK(read_key(keys, nullptr) == kEndOfKeys || output.ends_with("Quit? (Y=SPC)\n"));
    return output;
}

// The keys `data` fed to the core's dialogue alone, as a file's bytes are keys, then their
// end: the marks it leaves, with every step's promises kept.
std::vector<std::uint8_t> marks_of_the_core(Roster& roster, const std::uint8_t* data, std::size_t size) {
    std::fill(roster.marks.begin(), roster.marks.end(), 0);
    RollCall call;
    SearchIndex index;
    Matches found;
    for (std::size_t next = 0; !call.ended; ++next) {
        const int key = next < size ? data[next] : kEndOfKeys;
        const Step step = feed_key(call, roster, index, key, found);
        FUZZ_CHECK(step.ended == call.ended);
        if (step.shown == Shown::search) {
            for (const std::uint32_t entry : found.entries) {
                FUZZ_CHECK(entry < entry_count(roster) && id_contains(id_of(roster, entry), found.text));
            }
            FUZZ_CHECK(step.matched_nobody == (found.result == kNoMatch));
        }
        FUZZ_CHECK(!step.marked || roster.marks[*step.marked] <= 1);
        if (next >= size && !call.ended) {
            // A dialogue left open by the end of the keys is cancelled; the next end ends it.
            FUZZ_CHECK(call.question == Question::none);
        }
    }
    return roster.marks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Roster& roster = small_roster();
    // How a terminal shows the dialogue changes nothing that the keys do.
    roll_call_on(roster, data, size, {.shows_controls = true, .highlights = true});
    const std::vector<std::uint8_t> marks_on_a_terminal = roster.marks;
    const std::vector<std::uint8_t> marks_of_the_core_alone = marks_of_the_core(roster, data, size);
    const std::string output = roll_call_on(roster, data, size, {});
    FUZZ_CHECK(roster.marks == marks_on_a_terminal);
    FUZZ_CHECK(roster.marks == marks_of_the_core_alone);
    const auto announced = announced_marks(output);
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        FUZZ_CHECK(roster.marks[i] <= 1);
        const auto mark =
            announced.find("[" + std::string(id_of(roster, i)) + "]-[" + std::string(name_of(roster, i)) + "]");
        FUZZ_CHECK(roster.marks[i] == (mark == announced.end() ? 0 : mark->second));
    }
    FUZZ_CHECK(static_cast<std::size_t>(count_present(roster) + count_absent(roster)) == entry_count(roster));
    return 0;
}
