// A key stream over a small roster, fed to the key loop as the program feeds it: it must
// end, keep every mark 0 or 1, and leave each entry with the mark its last confirmation
// line announced.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "rollcall/console.hpp"
#include "rollcall/roll_call.hpp"
#include "roster/roster.hpp"

namespace {

using namespace tolvank;

// IDs that contain one another and differ only in case, and a double-byte name.
constexpr char kTable[] = "A1 Ann\nA2 Al\nB1 Bob\nb11 Bea\n3\xE0\x61 \x82\xA0\n";

Roster& small_roster() {
    static Roster roster = [] {
        Roster loaded;
        std::FILE* table = fmemopen(const_cast<char*>(kTable), sizeof kTable - 1, "rb");
        FUZZ_CHECK(load_roster(loaded, table));
        return loaded;
    }();
    return roster;
}

// The mark that the last "PRESENTt" or "ABSENT" line for entry `i` announced, else 0.
std::uint8_t announced_mark(const std::string& output, const Roster& roster, std::size_t i) {
    const std::string entry = "[" + std::string(roster.ids[i]) + "]-[" + std::string(roster.names[i]) + "]\n";
    const std::size_t present = output.rfind("\tPRESENTt: " + entry);
    const std::size_t absent = output.rfind("\tABSENT: " + entry);
    return present != std::string::npos && (absent == std::string::npos || present > absent) ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Roster& roster = small_roster();
    std::fill(roster.marks.begin(), roster.marks.end(), 0);
    const int fd = memfd_create("keys", 0);
    FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
    lseek(fd, 0, SEEK_SET);
    Console keys = open_console(fd, nullptr);
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&bytes, &length);
    take_roll_call(roster, keys, out);
    std::fclose(out);
    const std::string output(bytes, length);
    std::free(bytes);
    close(fd);
    FUZZ_CHECK(read_key(keys) == kEndOfKeys || output.ends_with("Quit? (Y=SPC)\n"));
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        FUZZ_CHECK(roster.marks[i] <= 1);
        FUZZ_CHECK(roster.marks[i] == announced_mark(output, roster, i));
    }
    FUZZ_CHECK(count_present(roster) + count_absent(roster) == roster.count);
    return 0;
}
