// Loading, searching and listing at 1, 1,000 and 32,767 entries, each beside its floor:
// the search beside one std::string_view::find pass over the same IDs folded and laid end
// to end, the match-all output beside one fwrite of the same bytes. The counter x_floor
// is the figure divided by its floor, both measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/view.hpp"
#include "core/roster.hpp"
#include "core/search.hpp"
#include "store/listing_file.hpp"

namespace {

using namespace tolvank;
using Clock = std::chrono::steady_clock;

// A table of `entries` lines: IDs of 8 to 12 characters, unique by their last five
// digits, in mixed case; names of 6 to 20 bytes, every fourth in a double-byte set.
std::string make_table(std::size_t entries) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(entries));
    const auto letter = [&] { return static_cast<char>((random() % 2 == 0 ? 'A' : 'a') + random() % 26); };
    std::string table;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t id_length = 8 + random() % 5;
        for (std::size_t k = 0; k + 5 < id_length; ++k) {
            table += letter();
        }
        char digits[24];
        std::snprintf(digits, sizeof digits, "%05zu", i);
        table += digits;
        table += ' ';
        const std::size_t name_length = 6 + random() % 15;
        if (i % 4 == 0) {
            for (std::size_t k = 0; k + 1 < name_length; k += 2) {  // lead byte, then trail byte
                table += static_cast<char>(0x88 + random() % 0x18);
                table += static_cast<char>(0x40 + random() % 0x3F);
            }
        } else {
            for (std::size_t k = 0; k < name_length; ++k) {
                table += letter();
            }
        }
        table += "\r\n";
    }
    return table;
}

const std::string& table_of(std::size_t entries) {
    static std::string tables[3];
    std::string& table = tables[entries == 1 ? 0 : entries == 1000 ? 1 : 2];
    if (table.empty()) {
        table = make_table(entries);
    }
    return table;
}

Roster roster_of(const std::string& table) {
    Roster roster;
    BytesReader reader{table};
    if (load_roster(roster, bytes_source(reader)) != Loading::loaded) {
        std::abort();
    }
    return roster;
}

// Takes the bytes as a terminal, a pipe or a file would: copies them, then forgets them.
// (/dev/null itself would not look at them, which would make a floor of nothing.)
ssize_t copy_and_drop(void* /*cookie*/, const char* bytes, std::size_t size) {
    static char scratch[65536];
    for (std::size_t done = 0; done < size; done += sizeof scratch) {
        std::memcpy(scratch, bytes + done, std::min(sizeof scratch, size - done));
    }
    benchmark::DoNotOptimize(scratch);
    return static_cast<ssize_t>(size);
}

// Where the output goes: a stdio stream with its usual buffer, onto copy_and_drop.
std::FILE* null_stream() {
    static std::FILE* stream = fopencookie(nullptr, "w", {nullptr, copy_and_drop, nullptr, nullptr});
    return stream;
}

// The IDs folded to upper case and laid end to end, each followed by a zero byte, built
// here on their own rather than taken from the roster.
std::string folded_ids(const Roster& roster) {
    std::string ids;
    for (std::size_t i = 0; i < roster.marks.size(); ++i) {
        for (const char c : id_of(roster, i)) {
            ids += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        ids += '\0';
    }
    return ids;
}

std::size_t find_all(std::string_view ids, std::string_view text) {
    std::size_t found = 0;
    for (std::size_t at = ids.find(text); at != std::string_view::npos; at = ids.find(text, at + 1)) {
        ++found;
    }
    return found;
}

// The average time of `work` in nanoseconds, over at least 0.2 s.
template <typename Work>
double nanoseconds_of(Work&& work) {
    std::size_t runs = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do {
        work();
        ++runs;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(200));
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(runs);
}

void report(benchmark::State& state, std::size_t entries, Clock::duration elapsed, double floor_ns) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries));
    // Seconds per entry, which the report shows with an SI prefix: 2.5n is 2.5 ns.
    state.counters["per_entry"] = benchmark::Counter(
        static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (floor_ns > 0) {
        const double ns =
            std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
        state.counters["floor_ns"] = floor_ns;
        state.counters["x_floor"] = ns / floor_ns;
    }
}

void load(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    const std::string& table = table_of(entries);
    for (auto _ : state) {
        Roster roster;
        BytesReader reader{table};
        benchmark::DoNotOptimize(load_roster(roster, bytes_source(reader)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
    report(state, entries, {}, 0);
}

// The search texts: the ID of the middle entry in lower case, a text in no ID, and the
// empty text, which every ID contains.
std::string text_for(const Roster& roster, int kind) {
    if (kind == 0) {
        std::string id(id_of(roster, roster.marks.size() / 2));
        for (char& c : id) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        return id;
    }
    return kind == 1 ? "#!" : "";
}

void search(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const Roster roster = roster_of(table_of(entries));
    const std::string text = text_for(roster, kind);
    SearchIndex index;
    Matches found;
    View view;
    double floor_ns = 0;
    if (kind == 2) {  // the floor of listing everyone: writing the same bytes at once
        char* bytes = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&bytes, &size);
        find_matches(roster, index, text, found);
        view.out = out;
        show_matches(view, roster, found);
        std::fclose(out);
        floor_ns = nanoseconds_of([&] {
            std::fwrite(bytes, 1, size, null_stream());
            std::fflush(null_stream());
        });
        std::free(bytes);
    } else {
        const std::string ids = folded_ids(roster);
        std::string wanted = text;
        for (char& c : wanted) {
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        floor_ns = nanoseconds_of([&] { benchmark::DoNotOptimize(find_all(ids, wanted)); });
    }
    // A search is found by the core, then shown by the view, as the roll call does it.
    view.out = null_stream();
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_matches(roster, index, text, found));
        show_matches(view, roster, found);
        std::fflush(null_stream());
    }
    report(state, entries, Clock::now() - start, floor_ns);
}

// The listing is written with pwrite from offset 0, so a real file is needed (the stream
// above has no descriptor, and write_listing does nothing without one); every run writes
// over the same bytes, as a listing written again in place does.
void listing(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    const Roster roster = roster_of(table_of(entries));
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        state.SkipWithError("no temporary file for the listing");
        return;
    }
    for (auto _ : state) {
        if (!write_listing(roster, fileno(file))) {
            state.SkipWithError("the listing was not written");
            break;
        }
    }
    std::fclose(file);
    report(state, entries, {}, 0);
}

}  // namespace

BENCHMARK(load)->ArgName("entries")->Arg(1)->Arg(1000)->Arg(32767);
BENCHMARK(search)->ArgNames({"entries", "match"})->ArgsProduct({{1, 1000, 32767}, {0, 1, 2}});
BENCHMARK(listing)->ArgName("entries")->Arg(1)->Arg(1000)->Arg(32767);
BENCHMARK_MAIN();
