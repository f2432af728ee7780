/*
 * Forks and execs the built program with chosen streams, environment, signals and limits, then
 * collects its wait status, its output and the files it leaves. Control runs from check_run()
 * through run_program() to a Program, whose constructor does the fork and whose status_ stays
 * empty until a wait has reaped the process. Waiting goes through eventually(), which polls a
 * condition, or read_some(), which polls a descriptor, both against deadlines on the steady clock.
 * A descriptor that the test keeps open on the writing side stops the reader from ever seeing an
 * end, so pipes and terminals are closed here right after the launch or before the final read.
 */
#include "program_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>
#include <utility>

#include "core/journal_format.hpp"
#include "table_model.hpp"

namespace tolvank::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A minute: far beyond the longest whole run of any test, even under the sanitizers.
constexpr std::chrono::milliseconds kRunLimit = 60s;

// Never below zero, because poll() takes a negative timeout as waiting without end. Once the
// deadline has passed, a caller still gets one look at what is ready.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 0ms);
}

// Puts `from` (a descriptor of the test, or kDevNull or kClosed) on standard stream `to`,
// in the child; false when that fails.
bool set_stream(int from, int to) {
    if (from == kClosed) {
        return true;  // closed with the test's descriptors
    }
    if (from == kDevNull) {
        // A failed open leaves -1 here, which dup2() refuses, so the failure comes out of the
        // return below. The extra descriptor needs no close: become_program() closes everything
        // from 3 up.
        from = open("/dev/null", O_RDWR);
    }
    // A descriptor that is already the stream keeps it only without close-on-exec.
    return from == to ? fcntl(to, F_SETFD, 0) == 0 : dup2(from, to) == to;
}

// The environment that `launch` gives the program, as "NAME=VALUE" strings.
std::vector<std::string> environment_of(const Launch& launch) {
    // TOLVANK_DESK too: the test's own would name every desk alike.
    std::vector<std::string> changes{"NO_COLOR", "TOLVANK_HINTS", "TOLVANK_DESK", "TERM=xterm"};
    // Appended after the defaults, and applied in order, so a launch that gives "TERM=dumb"
    // removes the xterm set just before it.
    changes.insert(changes.end(), launch.env.begin(), launch.env.end());
    std::vector<std::string> env;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        env.emplace_back(*variable);
    }
    for (const std::string& change : changes) {
        // Without a '=' find() gives npos and the name is the whole string, so nothing is pushed
        // below and the variable is just unset. "TERM=xterm" gives "TERM", 4 characters of 10, and
        // is set; "NAME=" sets an empty value.
        const std::string name = change.substr(0, change.find('='));
        // The '=' belongs to the prefix: without it, changing TERM would erase TERMINFO as well.
        std::erase_if(env, [&](const std::string& variable) { return variable.starts_with(name + "="); });
        if (change.size() > name.size()) {
            env.push_back(change);
        }
    }
    return env;
}

// The child's side of a launch: the fresh shell's state, then the program.
[[noreturn]] void become_program(const Launch& launch, const std::vector<char*>& argv, char* const* envp) {
    if (launch.group == Group::job) {
        setpgid(0, 0);
    } else if (launch.group == Group::own) {
        // Only a session leader can take a controlling terminal, which the TIOCSCTTY below does. A
        // fresh child leads no process group, as setsid() requires.
        setsid();
    }
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (launch.address_limit != 0) {
        const rlimit limit{launch.address_limit, launch.address_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    // Ignored signals stay ignored across an exec, so what the test runner ignores would reach the
    // program. The calls for SIGKILL and SIGSTOP fail without effect, and the results are not
    // looked at.
    for (int number = 1; number < NSIG; ++number) {
        std::signal(number, SIG_DFL);
    }
    for (const int number : launch.ignored) {
        std::signal(number, SIG_IGN);
    }
    sigset_t none;
    sigemptyset(&none);
    // The signal mask outlives an exec too.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int streams[] = {launch.in, launch.out, launch.err};
    for (int to = 0; to < 3; ++to) {
        if (!set_stream(streams[to], to)) {
            _exit(127);
        }
    }
    // Only after the streams are in place, since their sources may be among these descriptors. It
    // also takes those of the test's that lack close-on-exec.
    close_range(3, ~0U, 0);
    // Closed last: had stream 0 been closed in the loop above, opening /dev/null for stream 1
    // would have landed on number 0 and left it open.
    for (int to = 0; to < 3; ++to) {
        if (streams[to] == kClosed) {
            close(to);
        }
    }
    if (launch.group == Group::own) {
        // Waits until stream 0 is the launch's terminal, because the ioctl works on that
        // descriptor.
        ioctl(0, TIOCSCTTY, 0);
    }
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user is no longer root, setgid() would be refused. A test
    // that is not root skips this and runs the program as itself.
    if (launch.as_nobody && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        _exit(126);
    }
    // Entered after the change of user, so the directory must be open to that user. A relative
    // program path is looked up from here, and an empty `dir` fails and ends in status 127.
    if (chdir(launch.dir.c_str()) == 0) {
        execve(argv[0], argv.data(), envp);
    }
    // _exit() and not exit(): the child holds copies of the test's buffered output and exit
    // handlers, which must not run a second time.
    _exit(127);
}

}  // namespace

std::filesystem::path program_path() {
    return TOLVANK_BINARY;
}

std::filesystem::path dynamic_program_path() {
    return TOLVANK_DYNAMIC_BINARY;
}

SmallDisk::SmallDisk(const std::filesystem::path& at, const char* size) : path(at) {
    std::filesystem::create_directory(path);
    // Mounting usually takes root, so a refusal is recorded for the caller to look at and does not
    // fail the test here. A size of "64k" becomes the option "size=64k".
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    why = mounted ? "" : std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    if (mounted) {
        // Detaching works even while a file on it is still open, where a plain unmount would
        // report it busy. The empty directory stays behind.
        umount2(path.c_str(), MNT_DETACH);
    }
}

void fill_disk(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // Whole blocks go first for speed; when one no longer fits, single bytes take up what remains.
    // The loops end only when a write fails, so this is for a small file system such as
    // SmallDisk's.
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
}

std::filesystem::path workbook_writer_path() {
    return TOLVANK_WORKBOOK_BINARY;
}

std::filesystem::path fault_injector_path() {
    return TOLVANK_FAULT_INJECTOR;
}

std::vector<std::string> fault_environment(const std::string& kind, long at, const std::filesystem::path& tally) {
    // Meant for Launch::env, where each entry replaces the variable of that name inherited from
    // the test.
    std::vector<std::string> env{"LD_PRELOAD=" + fault_injector_path().string(),
                                 "TOLVANK_FAULT_AT=" + std::to_string(at), "TOLVANK_FAULT=" + kind,
                                 "TOLVANK_FAULT_TALLY=" + tally.string()};
#ifdef TOLVANK_NO_ADDRESS_LIMIT
    // The sanitizers' runtime would have to come first among the libraries; the injector comes
    // first and hands every call on to it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The entry replaces the inherited ASAN_OPTIONS, so the test's own options are carried along
    // in front. The added one stands last because a later setting overrides an earlier one.
    env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
#endif
    return env;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto give_up = Clock::now() + limit;
    auto pause = 50us;  // most waits are over within a millisecond or two
    // The condition is tried before the clock, so it is checked at least once even with a limit of
    // zero, and once more after the last sleep.
    while (!done()) {
        if (Clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 50, 100, 200, 400, 800, 1600 and then 2000 microseconds, which keeps
        // short waits short and long ones cheap.
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    return true;
}

Program::Program(const Launch& launch) {
    const std::string program = launch.program.string();
    // argv holds pointers into `program` and launch.args, not copies, so these strings must stay
    // unchanged until the fork. execve() wants non-const pointers but does not write through them.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // Built before the fork: the child only execs.
    std::vector<std::string> env = environment_of(launch);
    // Points into the strings of `env`, which must not grow or change from here on.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& variable : env) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        become_program(launch, argv, envp.data());
    }
    EXPECT_GT(pid_, 0) << "no process: " << std::strerror(errno);
}

// The source gives up its process number, so its destructor does not kill the program that the new
// object now owns.
Program::Program(Program&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_), peak_kib_(other.peak_kib_) {}

Program::~Program() {
    // A reaped process number may already belong to another process, hence the check of status_.
    // The blocking reap after the kill leaves no zombie, and SIGKILL ends a stopped program too.
    if (pid_ > 0 && !status_.has_value()) {
        ::kill(pid_, SIGKILL);
        reap(0);
    }
}

void Program::signal(int number) const {
    EXPECT_EQ(::kill(pid_, number), 0) << std::strerror(errno);
}

// True once a wait with `options` has reaped the program (its status kept) or seen it stop.
bool Program::reap(int options) {
    int wait_status = 0;
    rusage usage{};
    // With WNOHANG, wait4() returns 0 while there is nothing to report, which counts as false
    // here. It is used over waitpid() for the resource usage of this one child.
    if (pid_ <= 0 || wait4(pid_, &wait_status, options, &usage) != pid_) {
        return false;
    }
    // Reported only when `options` has WUNTRACED. status_ stays empty, so a stopped program still
    // counts as running everywhere else.
    if (WIFSTOPPED(wait_status)) {
        return true;
    }
    status_ = wait_status;
    peak_kib_ = usage.ru_maxrss;
    return true;
}

bool Program::has_ended() {
    // The kept status is asked first because a process can be reaped only once; a second wait4()
    // for it would fail.
    return status_.has_value() || (reap(WNOHANG) && status_.has_value());
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
    if (!eventually([&] { return has_ended(); }, limit)) {
        ::kill(pid_, SIGKILL);
        // This keeps the SIGKILL status in status_, so the destructor has nothing left to do,
        // although this call itself returns nothing.
        reap(0);
        ADD_FAILURE() << "the program was still running after " << limit.count() << " ms, and was killed";
        return std::nullopt;
    }
    return status_;
}

bool Program::stops(std::chrono::milliseconds limit) {
    // A program that ends instead ends the wait too: it will never stop.
    return eventually([&] { return status_.has_value() || reap(WNOHANG | WUNTRACED); }, limit) && !status_.has_value();
}

int exit_code(const std::optional<int>& wait_status) {
    return wait_status.has_value() && WIFEXITED(*wait_status) ? WEXITSTATUS(*wait_status) : -1;
}

Pipe open_pipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    return {ends[0], ends[1]};
}

bool read_some(int fd, std::string& into, std::chrono::milliseconds limit) {
    pollfd ready{fd, POLLIN, 0};
    // Only a result of 1 goes on: 0 is the timeout and -1 an error. A hang-up counts as ready too,
    // and the read then tells the end. What exceeds one piece stays for the next call.
    if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) {
        return false;
    }
    char piece[4096];
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got <= 0) {
        return false;  // no writer left (a terminal's screen says so with an error)
    }
    into.append(piece, static_cast<std::size_t>(got));
    return true;
}

std::string read_to_end(int fd, std::chrono::milliseconds limit) {
    const auto give_up = Clock::now() + limit;
    std::string bytes;
    while (read_some(fd, bytes, left_until(give_up))) {
    }
    // read_some() returns false both at the end and on a timeout, so the clock tells the two
    // apart. The bytes read so far are returned either way.
    EXPECT_LT(Clock::now(), give_up) << "still open after " << limit.count() << " ms";
    return bytes;
}

namespace {

// Runs the program with its keys and standard error in memory files and its standard
// output on `out`, and waits for it; standard output is read afterwards by `read_out`.
Run run_with_output(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options, int out,
                    const std::function<std::string()>& read_out) {
    // Standard error goes to a memory file and not a pipe, so the program cannot block on a full
    // pipe while the test is still waiting for it to end.
    const int keys = memory_file(options.keys);
    const int err = memory_file("");
    Program program({.dir = dir.path,
                     .args = args,
                     .in = keys,
                     .out = out,
                     .err = err,
                     .address_limit = options.address_limit,
                     .program = options.program,
                     .env = options.env});
    close(keys);
    Run run;
    run.status = exit_code(program.wait(kRunLimit));
    run.out = read_out();
    // The program's descriptor is a duplicate and shares its file offset with this one, so after
    // the run it stands behind the last byte written.
    lseek(err, 0, SEEK_SET);
    run.err = read_to_end(err, kStepLimit);
    close(err);
    return run;
}

}  // namespace

Run run_program(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
    const int out = memory_file("");
    return run_with_output(dir, args, options, out, [out] {
        lseek(out, 0, SEEK_SET);
        std::string bytes = read_to_end(out, kStepLimit);
        close(out);
        return bytes;
    });
}

Run run_on_screen(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
    Pty screen(Pty::raw);
    // Nothing reads the screen until the program has ended, so its output must fit into what the
    // terminal holds unread. The test's terminal side has to be closed before reading, or the
    // screen would not end.
    return run_with_output(dir, args, options, screen.terminal, [&screen] {
        screen.close_terminal();
        EXPECT_TRUE(screen.read_to_end());
        return screen.shown;
    });
}

std::string listing_of(const std::string& marks, std::string_view table) {
    const std::optional<Entries> entries = model_table(table);
    EXPECT_TRUE(entries.has_value()) << "an abnormal table";
    return entries.has_value() ? model_listing(*entries, marks) : std::string();
}

std::string totals(int present, int absent) {
    return "\nPresent: " + std::to_string(present) + "[persons]\nAbsent : " + std::to_string(absent) + "[persons]\n";
}

std::map<std::string, std::string> files_in(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        // Asked first, because is_directory() and is_regular_file() follow a link and would
        // describe its target.
        if (entry.is_symlink()) {
            files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "<directory>";
        } else if (entry.is_regular_file()) {
            files[name] = name == "tolvank.log" ? normalized_journal(dir.read(name)) : dir.read(name);
        } else {
            files[name] = "<special>";  // reading a pipe would wait for a writer
        }
    }
    return files;
}

namespace {

// One line of a journal (without its line feed) as normalized_journal() shows it, the
// identities seen before in `labels`.
std::string normalized_line(std::string line, std::map<std::string, std::string>& labels) {
    // The last two of a line's 16 tab-separated columns are the identity and the check, so both
    // are found from the right. A tab at position 0 is ruled out below, as searching from one
    // before it would wrap around to the whole line.
    const std::size_t check_tab = line.rfind('\t');
    const std::size_t identity_tab =
        check_tab == 0 || check_tab == std::string::npos ? std::string::npos : line.rfind('\t', check_tab - 1);
    const bool header = line + "\n" == kJournalHeader;
    if (!header && identity_tab != std::string::npos && std::count(line.begin(), line.end(), '\t') == 15) {
        const std::string identity = line.substr(identity_tab + 1, check_tab - identity_tab - 1);
        // The check covers the line's original bytes up to and including the tab before it, and is
        // the last 8 of the fingerprint's 16 digits. It must be worked out before the identity,
        // time and desk are replaced.
        const std::string check = fingerprint_text(fingerprint_of(std::string_view(line).substr(0, check_tab + 1)));
        const bool checked = line.substr(check_tab + 1) == check.substr(8);
        if (identity.starts_with('#')) {
            labels.emplace(identity, identity);
        }
        // Does nothing for an identity already in the map, including one entered just above. Those
        // count towards the numbering: after "#4", the first other identity becomes "I2".
        labels.emplace(identity, "I" + std::to_string(labels.size() + 1));
        line = line.substr(0, identity_tab + 1) + labels[identity] + (checked ? "\tC" : "\tBAD CHECK");
    }
    static const std::regex time(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[-+][0-9]{4}\t)");
    static const std::regex desk(R"(^T\tpid [0-9]+\t)");
    // The time is replaced first, because the desk pattern expects the "T" and tab that this
    // leaves. A line without such a time passes through both unchanged.
    return std::regex_replace(std::regex_replace(line, time, "T\t"), desk, "T\tpid\t");
}

}  // namespace

std::string normalized_journal(const std::string& bytes) {
    std::map<std::string, std::string> labels;
    std::string normalized;
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
        normalized += normalized_line(bytes.substr(at, end - at), labels) + "\n";
    }
    // Bytes after the last line feed are appended as they are, so a line cut short shows unaltered
    // in a comparison.
    return normalized + bytes.substr(at);
}

std::string table_fingerprint(std::string_view bytes) {
    Fingerprint fingerprint;
    add_to_fingerprint(fingerprint, bytes);
    return fingerprint_text(fingerprint_of(fingerprint));
}

std::string journal_of(const std::vector<std::string>& lines) {
    std::string journal(kJournalHeader);
    for (const std::string& line : lines) {
        journal += line;
    }
    return journal;
}

std::string start_line(const StartLine& s) {
    // The 15 tabs match the count normalized_line() requires. The four empty columns after the
    // event are those that the mark lines fill with entry, id, before and after; a `from` of 0
    // leaves its column empty.
    return "T\tpid\t" + std::to_string(s.roll_call) + "\t" + s.event + "\t\t\t\t\t" + s.table_name + "\t" +
           std::to_string(s.entries) + "\t" + table_fingerprint(s.table) + "\t" + std::to_string(s.present) + "\t" +
           std::to_string(s.absent) + "\t" + (s.from != 0 ? std::to_string(s.from) : "") + "\t" +
           (s.identity.empty() ? "I" + std::to_string(s.roll_call) : s.identity) + "\tC\n";
}

std::string was_line(int roll_call, int entry, const std::string& id) {
    // The "before" column stays empty and "after" is 1.
    return "T\tpid\t" + std::to_string(roll_call) + "\twas\t" + std::to_string(entry) + "\t" + id +
           "\t\t1\t\t\t\t\t\t\tI" + std::to_string(roll_call) + "\tC\n";
}

std::string mark_line(int roll_call, int entry, const std::string& id, int before, int after) {
    return "T\tpid\t" + std::to_string(roll_call) + "\tmark\t" + std::to_string(entry) + "\t" + id + "\t" +
           std::to_string(before) + "\t" + std::to_string(after) + "\t\t\t\t\t\t\tI" + std::to_string(roll_call) +
           "\tC\n";
}

std::string end_line(int roll_call, int present, int absent) {
    return "T\tpid\t" + std::to_string(roll_call) + "\tend\t\t\t\t\t\t\t\t" + std::to_string(present) + "\t" +
           std::to_string(absent) + "\t\tI" + std::to_string(roll_call) + "\tC\n";
}

void check_run(const ProgramCase& c) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::map<std::string, std::string> files_after = c.files;
    for (const auto& [name, bytes] : c.files) {
        dir.write(name, bytes);
    }
    for (const std::string& name : c.directories) {
        std::filesystem::create_directory(dir.path / name);
        files_after[name] = "<directory>";
    }
    for (const auto& [name, target] : c.symlinks) {
        std::filesystem::create_symlink(target, dir.path / name);
        files_after[name] = "-> " + target;
    }
    for (const auto& [name, target] : c.hard_links) {
        std::filesystem::create_hard_link(dir.path / target, dir.path / name);
        // A hard link shows as a regular file with its target's bytes. at() throws when the target
        // is not among the case's files.
        files_after[name] = c.files.at(target);
    }
    if (c.listing.has_value()) {
        files_after["tolvank.dat"] = *c.listing;
    }
    // files_in() shows this file normalized. A case that starts with a journal whose lines
    // normalizing changes must therefore give the expected form here or in `files_after`, even
    // when the run leaves the journal alone.
    if (c.journal.has_value()) {
        files_after["tolvank.log"] = *c.journal;
    }
    if (c.files_after.has_value()) {
        files_after = *c.files_after;
    }
    const Run run = run_program(dir, c.args, {c.keys});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(files_in(dir), files_after);
}

PipedRun::PipedRun(const ScratchDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env)
    : keys(open_pipe()), program({.dir = dir.path, .args = args, .in = keys.read, .out = screen.terminal, .env = env}) {
    // The program has its own duplicates by now. Letting go of the terminal side makes the screen
    // end when the program does.
    close(keys.read);
    screen.close_terminal();
}

PipedRun::~PipedRun() {
    // Runs before the members are destroyed. Of those `program` goes first, and kills the process
    // if no wait has reaped it.
    close(keys.write);
}

bool PipedRun::type(std::string_view typed) const {
    return write(keys.write, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
}

void PipedRun::drain() {
    while (read_some(screen.screen, screen.shown, 0ms)) {
    }
}

termios terminal_settings(int fd) {
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    return settings;
}

bool same_settings(const termios& a, const termios& b) {
    // Field by field, which leaves out the line discipline and the speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

Pty::Pty(Mode mode) {
    if (openpty(&screen, &terminal, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return;
    }
    // Keeps the test's own pair from living on in a program it starts; the duplicates made as
    // standard streams do not inherit the flag.
    fcntl(screen, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    if (mode == raw) {
        termios settings = terminal_settings(terminal);
        cfmakeraw(&settings);
        EXPECT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    }
    // Taken after the switch to raw mode, so as_before() compares with raw settings on a raw
    // terminal.
    before = terminal_settings(terminal);
}

Pty::~Pty() {
    close_both();
}

bool Pty::shows(std::string_view wanted, std::size_t from, std::chrono::milliseconds limit) {
    const auto give_up = Clock::now() + limit;
    // Searches all that has been gathered from `from` on, so text already read counts and a match
    // may span two reads.
    while (shown.find(wanted, from) == std::string::npos) {
        if (!read_some(screen, shown, left_until(give_up))) {
            return false;
        }
    }
    return true;
}

bool Pty::type(std::string_view keys) const {
    return write(screen, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool Pty::answers(std::string_view keys, std::string_view answer) {
    // Taken before typing, so an earlier showing of the same answer does not count. Only text
    // already read into `shown` is excluded, and on a cooked terminal the echo of the keys comes
    // after this point too.
    const std::size_t from = shown.size();
    return type(keys) && shows(answer, from);
}

termios Pty::settings() const {
    // Needs the terminal side still open, as do as_before() and in_key_mode(), which build on it.
    return terminal_settings(terminal);
}

bool Pty::as_before() const {
    return same_settings(before, settings());
}

bool Pty::in_key_mode(std::chrono::milliseconds limit) const {
    return eventually([&] { return !as_before(); }, limit);
}

void Pty::close_terminal() {
    if (terminal >= 0) {
        close(terminal);
        // Marks it closed, since the destructor comes by again and the number may by then belong
        // to another file.
        terminal = -1;
    }
}

void Pty::close_both() {
    close_terminal();
    if (screen >= 0) {
        close(screen);
        screen = -1;
    }
}

bool Pty::read_to_end(std::chrono::milliseconds limit) {
    const auto give_up = Clock::now() + limit;
    while (read_some(screen, shown, left_until(give_up))) {
    }
    // The loop ends alike at the screen's end and on a timeout, so the time decides. Call
    // close_terminal() first, or the test's own descriptor holds the screen open until the limit.
    return Clock::now() < give_up;
}

}  // namespace tolvank::testing
