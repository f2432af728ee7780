#include "support.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace tolvank::testing {

namespace {

int memory_file(std::string_view bytes) {
    const int fd = memfd_create("tolvank-test", 0);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    return fd;
}

std::string read_all(int fd) {
    std::string bytes;
    lseek(fd, 0, SEEK_SET);
    char piece[4096];
    for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) {
        bytes.append(piece, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

// Far beyond the longest run of any test, even under the sanitizers: a program still
// running then would hang the suite.
constexpr auto kRunLimit = std::chrono::seconds(60);

// The wait status of `child` once it ends; one still running at the limit is killed.
int wait_within_run_limit(pid_t child) {
    const auto give_up = std::chrono::steady_clock::now() + kRunLimit;
    auto pause = std::chrono::microseconds(50);  // most runs take a millisecond or two
    int wait_status = 0;
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &wait_status, 0);
            ADD_FAILURE() << "the program was still running after " << kRunLimit.count() << " s, and was killed";
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(4000));
    }
    return wait_status;
}

}  // namespace

std::FILE* stream_of(std::string_view bytes) {
    return fdopen(memory_file(bytes), "rb");
}

KeySource key_source_of(KeyString& keys) {
    return {[](void* reader, const char* /*prompt*/) {
                KeyString& source = *static_cast<KeyString*>(reader);
                return source.next < source.bytes.size() ? static_cast<unsigned char>(source.bytes[source.next++])
                                                         : kEndOfKeys;
            },
            &keys};
}

Roster roster_of(std::string_view table) {
    Roster roster;
    std::FILE* stream = stream_of(table);
    const bool loaded = load_roster(roster, stream);
    EXPECT_TRUE(loaded) << "table rejected: " << table;
    if (!loaded) {
        std::fclose(stream);
    }
    return roster;
}

Capture::Capture() : stream(open_memstream(&buffer, &size)) {}

std::string Capture::take() {
    std::fclose(stream);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvank-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Run run_program(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
    const int keys = memory_file(options.keys);
    const int out = memory_file("");
    const int err = memory_file("");
    std::vector<char*> argv{const_cast<char*>(TOLVANK_BINARY)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (options.address_limit != 0) {
            const rlimit limit{options.address_limit, options.address_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (chdir(dir.path.c_str()) != 0 || dup2(keys, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(keys);
    const int wait_status = wait_within_run_limit(child);
    Run run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.out = read_all(out);
    run.err = read_all(err);
    return run;
}

std::string totals(int present, int absent) {
    return "\nPresent: " + std::to_string(present) + "[persons]\nAbsent : " + std::to_string(absent) + "[persons]\n";
}

std::map<std::string, std::string> files_in(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "<directory>";
        } else if (entry.is_regular_file()) {
            files[name] = dir.read(name);
        } else {
            files[name] = "<special>";  // reading a pipe would wait for a writer
        }
    }
    return files;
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
    if (c.listing.has_value()) {
        files_after["tolvank.dat"] = *c.listing;
    }
    const Run run = run_program(dir, c.args, {c.keys});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(files_in(dir), files_after);
}

std::string random_bytes(std::size_t size, std::mt19937::result_type seed, std::string_view alphabet) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        const auto pick = random();
        byte = alphabet.empty() ? static_cast<char>(pick & 0xFF) : alphabet[pick % alphabet.size()];
    }
    return bytes;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string bytes;
    bytes.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        bytes += piece;
    }
    return bytes;
}

termios terminal_settings(int fd) {
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    return settings;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace tolvank::testing
