#pragma once

// Support for the tests that run the built program: one way to start it, one way to wait
// for it, one pseudo-terminal to run it on, and the checks of what a run leaves behind.
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

// Defined when the program under test, built as the tests are, runs under
// AddressSanitizer, whose shadow memory does not fit under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANK_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANK_NO_ADDRESS_LIMIT 1
#endif
#endif

namespace tolvank::testing {

#ifdef TOLVANK_NO_ADDRESS_LIMIT
inline constexpr bool kAddressLimitsWork = false;
#else
inline constexpr bool kAddressLimitsWork = true;
#endif

using namespace std::chrono_literals;

// The built program's path.
std::filesystem::path program_path();

// The same program linked dynamically, so that LD_PRELOAD reaches it, and the fault
// injector to preload into it (tests/fault_injector.cpp tells its variables).
std::filesystem::path dynamic_program_path();
std::filesystem::path fault_injector_path();

// Mounts a tmpfs of `size` at `path` for the life of the record; `mounted` says whether it
// could, and `why` why not.
struct SmallDisk {
    SmallDisk(const std::filesystem::path& at, const char* size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    std::filesystem::path path;
    bool mounted = false;
    std::string why;
};

// Fills the file system of `path` to its last byte, with the file at `path`.
void fill_disk(const std::filesystem::path& path);

// The writer of --workbook, which the program runs from beside itself (linked dynamically,
// so that LD_PRELOAD reaches it too).
std::filesystem::path workbook_writer_path();

// The environment that preloads the fault injector into the dynamic program: `kind`
// ("kill", "ENOSPC", "EFBIG" or "SIGTERM") at call `at` (0: count only), its tally kept in `tally`.
std::vector<std::string> fault_environment(const std::string& kind, long at, const std::filesystem::path& tally);

// Far beyond what any step of a test takes, even under the sanitizers: only a program or
// a screen that hangs meets it.
inline constexpr std::chrono::milliseconds kStepLimit = 5s;

// True once `done` holds, false when `limit` has passed first.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kStepLimit);

// What a standard stream of the program is when the test gives it no descriptor of its own.
inline constexpr int kDevNull = -1;  // /dev/null
inline constexpr int kClosed = -2;   // closed, as a careless parent may leave it

// Where the program stands among the test's processes.
enum class Group {
    test,  // in the test's own process group
    job,   // a process group of its own in the test's session, so that a stop really stops it
    own,   // a session of its own, its standard input its controlling terminal
};

// How to start the program. It starts as from a fresh shell: every signal at its default
// action but those `ignored` (as under nohup), none held, no core file, and no descriptor
// of the test's but its three standard streams.
struct Launch {
    std::filesystem::path dir{};  // its working directory
    std::vector<std::string> args{};
    int in = kDevNull;  // the test's descriptors for its standard streams, duplicated
    int out = kDevNull;
    int err = kDevNull;
    std::size_t address_limit = 0;  // RLIMIT_AS in bytes, 0 for none
    Group group = Group::test;
    std::vector<int> ignored{};
    bool as_nobody = false;  // run as a user who is not root, when the test is root
    std::filesystem::path program = program_path();
    // Its environment: the test's, less NO_COLOR, TOLVANK_HINTS and TOLVANK_DESK and with
    // TERM=xterm, so that the settings of whoever runs the tests change no run; then each
    // "NAME=VALUE" here set, each bare "NAME" unset.
    std::vector<std::string> env{};
};

// A started program. Every wait has a limit: one still running at its limit is killed,
// and the test fails. One still running when this goes is killed too.
class Program {
public:
    explicit Program(const Launch& launch);
    ~Program();
    Program(Program&& other) noexcept;
    Program& operator=(Program&&) = delete;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const {
        return pid_;
    }
    void signal(int number) const;
    // Whether it has ended by now; its wait status is kept for wait().
    bool has_ended();
    // Its wait status once it has ended, within `limit`; nothing when it had to be killed.
    std::optional<int> wait(std::chrono::milliseconds limit = kStepLimit);
    // True once it has stopped, within `limit`.
    bool stops(std::chrono::milliseconds limit = kStepLimit);
    // The most memory it held, in KiB, once it has ended.
    long peak_kib() const {
        return peak_kib_;
    }

private:
    bool reap(int options);

    pid_t pid_ = -1;
    std::optional<int> status_;
    long peak_kib_ = -1;
};

// The exit status of a wait status, -1 when there is none or a signal ended the program.
int exit_code(const std::optional<int>& wait_status);

// A pipe whose ends close on exec, so that only the streams a test hands over reach the program.
struct Pipe {
    int read = -1;
    int write = -1;
};
Pipe open_pipe();

// Appends to `into` what `fd` has within `limit`; false when nothing came or the writers have gone.
bool read_some(int fd, std::string& into, std::chrono::milliseconds limit);

// Everything `fd` gives until its writers have gone; the test fails when that takes longer than `limit`.
std::string read_to_end(int fd, std::chrono::milliseconds limit = kStepLimit);

// What one run of the built program left behind.
struct Run {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string keys;                // standard input
    std::size_t address_limit = 0;   // RLIMIT_AS in bytes, 0 for none
    std::vector<std::string> env{};  // as Launch's
    std::filesystem::path program = program_path();
};

// Runs the program in `dir` with `args` and waits for it; one still running after a
// minute is killed, and the test fails.
Run run_program(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options);

// The same, its standard output a terminal's screen in raw mode: the dialogue reaches the
// screen before each key is read, so that a run cut short shows all it had confirmed.
Run run_on_screen(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options);

// The listing of `table` (kThreeEntries unless told) with the marks `marks`, '0' or '1' each.
std::string listing_of(const std::string& marks, std::string_view table = kThreeEntries);

// What standard error shows at the end of a roll call.
std::string totals(int present, int absent);

// Every file of the directory with its bytes, links not followed: a link as "-> target",
// a directory as "<directory>", a pipe or device as "<special>". The journal's lines show
// as normalized_journal() gives them.
std::map<std::string, std::string> files_in(const ScratchDir& dir);

// The journal's bytes with each line's time, when it has the journal's form, as "T", a
// desk named by its process as "pid", each identity as "I" and its place in the order of
// first appearance (one of an earlier journal's roll calls, "#N", as it is), and a check
// as "C" when it is right: what a test can know of a run beforehand.
std::string normalized_journal(const std::string& bytes);

// The fingerprint the journal gives a table of `bytes`, in its 16 hexadecimal digits.
std::string table_fingerprint(std::string_view bytes);

// A normalized journal of `lines` after its header, and its lines: a desk's start
// ("new", "resume", "restore") on the table `table_name` of bytes `table` with `entries`,
// `present` and `absent`, restoring roll call `from`; the "was" line of an entry present
// at a start; a confirmed mark; a desk's end. Roll call N's lines name it "IN" unless a
// start says otherwise.
std::string journal_of(const std::vector<std::string>& lines);
struct StartLine {
    const char* event = "new";
    int roll_call = 1;
    std::string table_name = "t.tbl";
    std::string table = kThreeEntries;
    int entries = 3;
    int present = 0;
    int absent = 3;
    int from = 0;
    std::string identity{};  // "I" and the roll call's number when empty
};
std::string start_line(const StartLine& start);
std::string was_line(int roll_call, int entry, const std::string& id);
std::string mark_line(int roll_call, int entry, const std::string& id, int before, int after);
std::string end_line(int roll_call, int present, int absent);

// One run of the built program in a fresh directory, and everything it must leave there:
// what it was given, unchanged, and the listing.
struct ProgramCase {
    const char* what = "";
    std::map<std::string, std::string> files{{"t.tbl", kThreeEntries}};  // written into the directory first
    std::vector<std::string> directories{};                              // made there too
    std::map<std::string, std::string> symlinks{};                       // name -> target, made after the files
    std::map<std::string, std::string> hard_links{};                     // name -> a file given, made last
    std::vector<std::string> args{"t.tbl"};
    std::string keys{};
    int status = 1;
    std::string out{};
    std::string err{};
    std::optional<std::string> listing{};  // tolvank.dat as the run leaves it; nothing: the run makes none
    // tolvank.log as files_in() shows it after the run; nothing: the run makes none.
    std::optional<std::string> journal{};
    // Every file after the run as files_in() shows them, for a run that changes others too;
    // nothing: those given, the listing and the journal as above.
    std::optional<std::map<std::string, std::string>> files_after{};
};

// Runs the case and compares the exit status, both outputs and every file in the directory.
void check_run(const ProgramCase& c);

// The settings of the terminal on `fd` (a test failure when there are none), and whether
// two settings agree in every flag and control character: a run must leave them as it
// found them.
termios terminal_settings(int fd);
bool same_settings(const termios& a, const termios& b);

// A pseudo-terminal to run the program on: the program has `terminal` as some of its
// standard streams; the test types into `screen` and reads there what the program shows.
// `before` is what the terminal's settings were when it was opened, before any program
// could take it, for the test to compare with later.
struct Pty {
    enum Mode { cooked, raw };  // raw: the program's bytes reach the screen as written
    explicit Pty(Mode mode = cooked);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // True once `wanted` has shown on the screen at `from` or after it, within `limit`.
    bool shows(std::string_view wanted, std::size_t from = 0, std::chrono::milliseconds limit = kStepLimit);
    bool type(std::string_view keys) const;
    // Types `keys` and waits until `answer` shows after what was already on the screen.
    bool answers(std::string_view keys, std::string_view answer);
    // The terminal's settings now, and whether they are those it had when it was opened.
    termios settings() const;
    bool as_before() const;
    // True once the program has put the terminal into key mode, within `limit`.
    bool in_key_mode(std::chrono::milliseconds limit = kStepLimit) const;
    // Lets go of the test's hold on the terminal side (so that the screen ends once the
    // program has gone), or of both sides, as a terminal window that closes.
    void close_terminal();
    void close_both();
    // Reads the screen until the program has gone; false when that takes longer than `limit`.
    bool read_to_end(std::chrono::milliseconds limit = kStepLimit);

    int screen = -1;
    int terminal = -1;
    termios before{};
    std::string shown;  // everything the program has put on the screen so far
};

// A roll call whose keys the test writes into a pipe as it goes, its dialogue on a
// terminal's screen, as an operator sees it: flushed before each key is read.
struct PipedRun {
    PipedRun(const ScratchDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    ~PipedRun();  // closes the keys, which ends the roll call
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;
    bool type(std::string_view keys) const;
    void drain();  // reads what the screen has now, waiting for nothing
    Pipe keys;
    Pty screen{Pty::raw};
    Program program;
};

}  // namespace tolvank::testing
