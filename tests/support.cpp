/*
 * Turns bytes held by a test into the descriptors, streams, keys and rosters that the code under
 * test reads, and catches what it writes in memory. Table bytes go from memory_file() through
 * stream_of() to load_stream(), which closes the stream, so nothing is left for the caller to
 * release. The random builders draw from a seeded generator, so the order of their draws decides
 * what a given seed yields.
 */
#include "support.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "store/table_file.hpp"

namespace tolvank::testing {

int memory_file(std::string_view bytes) {
    const int fd = memfd_create("tolvank-test", 0);
    // Writing leaves the offset at the end, so without the seek back a reader would meet the end
    // of the file at once.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    return fd;
}

std::FILE* stream_of(std::string_view bytes) {
    return fdopen(memory_file(bytes), "rb");
}

KeySource key_source_of(KeyString& keys) {
    // The lambda captures nothing; its state comes through the second member. `keys` must
    // therefore outlive the source, and shows afterwards how far the reading went.
    return {[](void* reader, const char* /*prompt*/) {
                KeyString& source = *static_cast<KeyString*>(reader);
                // The cast keeps a byte such as 0xFF at 255, where a signed char would give -1.
                return source.next < source.bytes.size() ? static_cast<unsigned char>(source.bytes[source.next++])
                                                         : kEndOfKeys;
            },
            &keys};
}

bool load_stream(Roster& roster, std::FILE* stream) {
    TableFile file{stream, {}};
    const bool loaded = load_roster(roster, table_source(file)) == Loading::loaded;
    std::fclose(stream);
    return loaded;
}

Roster roster_of(std::string_view table) {
    Roster roster;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns a roster.
    EXPECT_TRUE(load_stream(roster, stream_of(table))) << "table rejected: " << table;
    return roster;
}

// The stream keeps the addresses of both members and writes to them later, so a capture must stay
// where it was made.
Capture::Capture() : stream(open_memstream(&buffer, &size)) {}

Capture::~Capture() {
    if (stream != nullptr) {
        take();
    }
}

std::string Capture::take() {
    // Closing comes first: it brings `buffer` and `size` up to date. A second call would have no
    // stream to close.
    std::fclose(stream);
    stream = nullptr;
    std::string bytes(buffer, size);
    std::free(buffer);
    buffer = nullptr;
    return bytes;
}

CaughtErrors::CaughtErrors() {
    std::fflush(stderr);
    saved = dup(2);
    caught = memfd_create("errors", 0);
    dup2(caught, 2);
    // A duplicate descriptor shares the file offset, so both writers append in turn, and closing
    // the dialogue leaves `caught` open.
    dialogue = fdopen(dup(caught), "w");
    std::setvbuf(dialogue, nullptr, _IOFBF, 4096);
}

CaughtErrors::~CaughtErrors() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(dialogue);
    close(caught);
}

std::string CaughtErrors::take() const {
    std::fflush(dialogue);
    // The seek measures the file and leaves the shared offset at its end, where the next write
    // belongs; pread() does not move it.
    std::string bytes(static_cast<std::size_t>(lseek(caught, 0, SEEK_END)), '\0');
    if (pread(caught, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "the caught errors could not be read";
    }
    return bytes;
}

ScratchDir::ScratchDir() {
    // mkdtemp() replaces the X's in place, so it needs a string of its own to write to.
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

std::string random_bytes(std::size_t size, std::mt19937::result_type seed, std::string_view alphabet) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        const auto pick = random();
        byte = alphabet.empty() ? static_cast<char>(pick & 0xFF) : alphabet[pick % alphabet.size()];
    }
    return bytes;
}

std::string search_bytes(std::mt19937& random, std::size_t length) {
    constexpr std::string_view kAlphabet = "aAbB0z[{\x82\xE0\x1b\xc2\x9b";
    std::string bytes(length, ' ');
    for (char& byte : bytes) {
        byte = kAlphabet[random() % kAlphabet.size()];
    }
    return bytes;
}

SearchTable search_table(std::mt19937& random, std::size_t entries, std::size_t longest_id, std::size_t longest_name) {
    SearchTable made;
    for (std::size_t i = 0; i < entries; ++i) {
        made.names.push_back("n" + std::to_string(i) + std::string(random() % longest_name, 'x'));
        made.table +=
            search_bytes(random, 1 + random() % longest_id) + " " + made.names.back() + (i % 2 == 0 ? "\n" : "\r\n");
    }
    return made;
}

std::string search_text(std::mt19937& random, const Roster& roster, std::size_t longest, int search) {
    std::string text = search_bytes(random, random() % (longest + 1));
    const std::string_view id = id_of(roster, random() % entry_count(roster));
    if (search % 2 == 1) {
        const std::size_t from = random() % id.size();
        // From offset 1 of a 4-byte ID with `longest` 8, this takes 0 to 3 bytes.
        text = id.substr(from, random() % (std::min(id.size() - from, longest) + 1));
    }
    if (search % 4 == 0) {
        text.clear();
    }
    return text;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string bytes;
    bytes.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        bytes += piece;
    }
    return bytes;
}

}  // namespace tolvank::testing
