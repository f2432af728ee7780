// A run cut at every step that changes a file: each scenario runs once with the fault
// injector counting its writes, flushes, renames and removals, then once for each of them
// killed just before it (and once with it failing for want of room). After every cut the
// listing is empty or whole, the backup no worse, and every mark the run confirmed is in
// the journal and, after the next resume or quit, in the listing. The calls are counted,
// not timed, so that a failure comes again at the same step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_support.hpp"
#include "roll_call_record.hpp"

namespace tolvank {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using Files = std::map<std::string, std::string>;

struct Step {
    std::vector<std::string> args;
    std::string keys;
};

struct Scenario {
    const char* name;
    std::vector<Step> before;  // plain runs that leave the directory the cut run starts in
    Step cut;                  // the run that the injector cuts
    bool joins = false;        // joins a first desk, which runs from before it to its quit after it
    bool begins = true;        // begins a roll call of its own rather than going on with the last
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

const Scenario kScenarios[] = {
    {"first_start", {}, {{"t.tbl"}, "b+. "}},
    {"plain_start", {{{"t.tbl"}, "3a01+. "}}, {{"t.tbl"}, "3a02+b-. "}},
    // A start by mistake has left a listing without marks, the marks in the backup.
    {"start_again", {{{"t.tbl"}, "3a01+. "}, {{"t.tbl"}, ". "}}, {{"t.tbl"}, "b+. "}},
    {"resume", {{{"t.tbl"}, "3a01+. "}}, {{"--resume", "t.tbl"}, "3a01-3a02+. "}, false, false},
    {"restore", {{{"t.tbl"}, "3a01+. "}, {{"t.tbl"}, "3a02+b+. "}}, {{"--restore", "1", "t.tbl"}, ""}},
    {"join", {{{"t.tbl"}, "3a01+. "}}, {{"--join", "t.tbl"}, "3a02+b-. "}, true, false},
};

// The directory's files, bytes as they are.
Files raw_files(const ScratchDir& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        files[entry.path().filename().string()] = dir.read(entry.path().filename().string());
    }
    return files;
}

std::string file_or_none(const Files& files, const std::string& name) {
    const auto found = files.find(name);
    return found == files.end() ? "" : found->second;
}

// Every mark a listing of the table can hold, and whether `bytes` is one of them.
bool whole_listing(const std::string& bytes) {
    for (const char* marks : {"000", "001", "010", "011", "100", "101", "110", "111"}) {
        if (bytes == testing::listing_of(marks)) {
            return true;
        }
    }
    return false;
}

bool marks_someone(const std::string& listing) {
    return listing.find("\t1\r\n") != std::string::npos;
}

// The IDs and marks of the journal's mark lines, in order.
std::vector<std::string> journaled_marks(const std::string& journal) {
    std::vector<std::string> found;
    const std::regex line(R"(^[^\t\n]*\t[^\t\n]*\t[0-9]+\tmark\t[0-9]+\t([^\t\n]*)\t[01]\t([01])\t)",
                          std::regex::multiline);
    for (std::sregex_iterator it(journal.begin(), journal.end(), line), end; it != end; ++it) {
        found.push_back((*it)[1].str() + (*it)[2].str());
    }
    return found;
}

// The mark the listing gives `id`, or '?' when it has no such entry.
char mark_in(const std::string& listing, const std::string& id) {
    const std::size_t at = listing.find("\t" + id + "\t");
    const std::size_t end = at == std::string::npos ? at : listing.find("\r\n", at);
    return end == std::string::npos ? '?' : listing[end - 1];
}

// What a fault is: "" to count only, else "kill", "ENOSPC", "EFBIG" or "SIGTERM" at call `at`.
struct Fault {
    std::string kind;
    long at = 0;
};

// The environment that preloads the injector with `fault`, its tally kept in `tally`.
std::vector<std::string> injected(const Fault& fault, const fs::path& tally) {
    return testing::fault_environment(fault.kind.empty() ? "kill" : fault.kind, fault.at, tally);
}

// A first desk on the roll call, started before the cut run joins it.
void start_first_desk(std::optional<testing::PipedRun>& first, const Scenario& scenario, const ScratchDir& dir) {
    if (scenario.joins) {
        first.emplace(dir, std::vector<std::string>{"--resume", "t.tbl"});
        EXPECT_TRUE(first->screen.shows("Input->"));
    }
}

// Ends what the cut run leaves: the first desk, if any, quits; then the next start, a
// resume, quits at once, having brought the listing up to the journal.
void next_run(std::optional<testing::PipedRun>& first, const ScratchDir& dir) {
    if (first.has_value()) {
        EXPECT_TRUE(first->type(". "));
        first->program.wait();
        first.reset();
    }
    testing::run_program(dir, {"--resume", "t.tbl"}, {". "});
}

class FaultSweep : public ::testing::TestWithParam<std::tuple<Scenario, const char*>> {
protected:
    void SetUp() override {
        ScratchDir prepared;
        prepared.write("t.tbl", testing::kThreeEntries);
        for (const Step& step : scenario().before) {
            ASSERT_EQ(testing::run_program(prepared, step.args, {step.keys}).status, 1);
        }
        start = raw_files(prepared);
    }
    const Scenario& scenario() const {
        return std::get<0>(GetParam());
    }
    // Runs the cut run with `fault` in a fresh copy of the starting directory, and checks it.
    void cut_at(const Fault& fault) const;
    // Checks the record once the run after the cut has ended: the roll call the cut run
    // began or went on with is the one the listing holds, and the only one it added.
    void check_record(const ScratchDir& dir, const std::string& journal_before, const std::string& journal_cut,
                      const std::vector<std::string>& confirmed) const;
    // The cut run as the release build runs it and as the counting injector does: the same
    // bytes everywhere; the number of calls it counted.
    long count_calls() const;

    Files start;
    ScratchDir tallies;
};

long FaultSweep::count_calls() const {
    Files after[2];
    testing::Run runs[2];
    for (const bool counted : {false, true}) {
        ScratchDir dir;
        for (const auto& [name, bytes] : start) {
            dir.write(name, bytes);
        }
        std::optional<testing::PipedRun> first;
        start_first_desk(first, scenario(), dir);
        const Step& cut = scenario().cut;
        runs[counted] =
            testing::run_on_screen(dir, cut.args,
                                   {.keys = cut.keys,
                                    .env = counted ? injected({}, tallies.path / "count") : std::vector<std::string>{},
                                    .program = counted ? testing::dynamic_program_path() : testing::program_path()});
        next_run(first, dir);
        after[counted] = testing::files_in(dir);
    }
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(after[1], after[0]);
    return std::strtol(tallies.read("count").c_str(), nullptr, 10);
}

void FaultSweep::cut_at(const Fault& fault) const {
    SCOPED_TRACE(fault.kind + " at call " + std::to_string(fault.at));
    ScratchDir dir;
    for (const auto& [name, bytes] : start) {
        dir.write(name, bytes);
    }
    std::optional<testing::PipedRun> first;
    start_first_desk(first, scenario(), dir);
    const Files before = raw_files(dir);
    const testing::Run run = testing::run_on_screen(dir, scenario().cut.args,
                                                    {.keys = scenario().cut.keys,
                                                     .env = injected(fault, tallies.path / "cut"),
                                                     .program = testing::dynamic_program_path()});
    const Files after = raw_files(dir);

    const std::string listing = file_or_none(after, "tolvank.dat");
    EXPECT_TRUE(listing.empty() || whole_listing(listing)) << "a listing of " << listing.size() << " bytes";
    const std::string backup_before = file_or_none(before, "tolvank.bak");
    const std::string backup = file_or_none(after, "tolvank.bak");
    EXPECT_TRUE(backup == backup_before || backup == file_or_none(before, "tolvank.dat")) << "a backup from nowhere";
    EXPECT_TRUE(!marks_someone(backup_before) || marks_someone(backup)) << "marks lost from the backup";

    if (fault.kind != "kill") {
        // Only SIGKILL can stop a file written beside its place from being put there or removed.
        EXPECT_EQ(after.count("tolvank.dat.new") + after.count("tolvank.bak.new"), 0U) << "a file left beside";
    }

    const std::string journal_before = file_or_none(before, "tolvank.log");
    const std::string journal = file_or_none(after, "tolvank.log");
    ASSERT_EQ(journal.substr(0, journal_before.size()), journal_before) << "the journal only grows";
    // A line that went out before a write or a flush failed is not written again.
    const std::vector<testing::JournalRow> rows = testing::journal_rows(journal);
    std::set<std::string> lines;
    for (std::size_t at = testing::journal_rows(journal_before).size(); at < rows.size(); ++at) {
        EXPECT_TRUE(!rows[at].whole || lines.insert(rows[at].text).second) << "on record twice: " << rows[at].text;
    }
    const std::vector<std::string> confirmed = testing::confirmations(run.out);
    if (run.err.find("(tolvank.log)") == std::string::npos) {
        const std::vector<std::string> journaled = journaled_marks(journal.substr(journal_before.size()));
        ASSERT_LE(confirmed.size(), journaled.size()) << run.out;
        EXPECT_TRUE(std::equal(confirmed.begin(), confirmed.end(), journaled.begin())) << "confirmed, not journaled";
        EXPECT_LE(journaled.size(), confirmed.size() + 1) << "at most the mark cut off from its confirmation";
    }

    next_run(first, dir);
    const std::string kept = dir.read("tolvank.dat");
    for (const std::string& mark : confirmed) {
        const std::string id = mark.substr(0, mark.size() - 1);
        EXPECT_EQ(mark_in(kept, id), mark.back()) << "the confirmed mark of " << id << " lost";
    }
    check_record(dir, journal_before, journal, confirmed);
}

// Whether `wanted` are among `found` in their order, others between them.
bool in_order_among(const std::vector<std::string>& wanted, const std::vector<std::string>& found) {
    auto at = found.begin();
    for (const std::string& mark : wanted) {
        at = std::find(at, found.end(), mark);
        if (at == found.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

void FaultSweep::check_record(const ScratchDir& dir, const std::string& journal_before, const std::string& journal_cut,
                              const std::vector<std::string>& confirmed) const {
    const std::vector<std::string> before = testing::roll_call_identities(testing::journal_rows(journal_before));
    const std::vector<testing::JournalRow> cut_rows = testing::journal_rows(journal_cut);
    const std::vector<std::string> after_cut = testing::roll_call_identities(cut_rows);
    // The cut run's own start line, when it got as far as writing it.
    std::string identity = before.empty() ? "" : before.back();
    const std::size_t rows_before = testing::journal_rows(journal_before).size();
    for (std::size_t at = rows_before; at < cut_rows.size(); ++at) {
        const std::string& event = cut_rows[at][testing::event_name];
        if (cut_rows[at].whole && event != "was" && event != "mark" && event != "end") {
            identity = cut_rows[at][testing::roll_call_identity];
            break;
        }
    }
    const bool began = identity.empty() ? false : std::find(before.begin(), before.end(), identity) == before.end();
    EXPECT_TRUE(scenario().begins || !began) << "the cut run began a roll call of its own";
    const std::string journal = dir.read("tolvank.log");
    const std::vector<testing::JournalRow> rows = testing::journal_rows(journal);
    if (!began && scenario().begins) {
        // Cut before its start was on record: the resume goes on with what the listing holds.
        for (std::size_t at = cut_rows.size(); at < rows.size(); ++at) {
            if (rows[at].whole && rows[at][testing::event_name] == "resume") {
                identity = rows[at][testing::roll_call_identity];
                break;
            }
        }
    }
    EXPECT_EQ(testing::roll_call_identities(rows).size(), before.size() + (began ? 1 : 0))
        << "the roll calls after the cut and the run after it:\n"
        << testing::normalized_journal(journal);
    const std::vector<testing::JournalRow> rows_since(
        rows.begin() + static_cast<long>(std::min(rows_before, rows.size())), rows.end());
    EXPECT_TRUE(in_order_among(confirmed, testing::marks_journaled(rows_since, identity)))
        << "a confirmed mark is not in the journal:\n"
        << testing::normalized_journal(journal);
    if (dir.read("tolvank.dat").empty()) {
        EXPECT_TRUE(confirmed.empty()) << "marks confirmed, and no listing";
        return;  // a start cut before its listing was in place: there is nothing to go on with
    }
    ASSERT_FALSE(identity.empty()) << "a listing and no roll call";
    testing::check_recorded_roll_call(dir, "t.tbl", testing::kThreeEntries, identity);
}

TEST_P(FaultSweep, EveryStepCutLeavesWholeFilesAndEveryConfirmedMark) {
    const long calls = count_calls();
    ASSERT_GT(calls, 0) << "the injector counted nothing: is the program linked dynamically?";
    const char* kind = std::get<1>(GetParam());
    for (long at = 1; at <= calls && !HasFatalFailure(); ++at) {
        cut_at({kind, at});
    }
}

std::string sweep_name(const ::testing::TestParamInfo<FaultSweep::ParamType>& sweep) {
    return std::string(std::get<0>(sweep.param).name) + "_" + std::get<1>(sweep.param);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::Values("kill", "ENOSPC", "EFBIG", "SIGTERM")),
                         sweep_name);

// A start that fails (a table that cannot be opened or is abnormal, a wrong command line)
// changes nothing, cut or not: the listing and the backup keep their bytes at every call the
// injector cuts or fails, and so does the journal, but that a start killed between the
// lock's creating a missing journal and its removing it leaves that journal empty.
struct FailedStart {
    const char* name;
    bool roll_call_before;  // a finished roll call, with a mark, in the directory first
    std::vector<std::string> args;
    int status;
};

void PrintTo(const FailedStart& start, std::ostream* out) {
    *out << start.name;
}

const FailedStart kFailedStarts[] = {
    {"missing_table", true, {"none.tbl"}, 3},
    {"missing_table_first", false, {"none.tbl"}, 3},
    {"missing_table_named_as_the_journal", false, {"tolvank.log"}, 3},
    {"abnormal_table", true, {"bad.tbl"}, 4},
    {"abnormal_table_first", false, {"bad.tbl"}, 4},
    {"wrong_command_line", true, {"t.tbl", "bad.tbl"}, 2},
};

class FailedStartSweep : public ::testing::TestWithParam<std::tuple<FailedStart, const char*>> {
protected:
    void SetUp() override {
        prepared.write("t.tbl", testing::kThreeEntries);
        prepared.write("bad.tbl", "lonely\n");
        if (std::get<0>(GetParam()).roll_call_before) {
            ASSERT_EQ(testing::run_program(prepared, {"t.tbl"}, {"3a01+. "}).status, 1);
            ASSERT_EQ(testing::run_program(prepared, {"t.tbl"}, {"b+. "}).status, 1);
        }
        start = raw_files(prepared);
    }
    // The failed start with `fault` in a fresh copy of the starting directory: its exit
    // status and the files it leaves.
    std::pair<int, Files> run_with(const Fault& fault) const {
        ScratchDir dir;
        for (const auto& [name, bytes] : start) {
            dir.write(name, bytes);
        }
        const testing::Run run = testing::run_on_screen(
            dir, std::get<0>(GetParam()).args,
            {.keys = ". ", .env = injected(fault, tallies.path / "tally"), .program = testing::dynamic_program_path()});
        return {run.status, raw_files(dir)};
    }

    ScratchDir prepared;
    ScratchDir tallies;
    Files start;
};

TEST_P(FailedStartSweep, ChangesNoFileWhereverItIsCut) {
    const FailedStart& failed = std::get<0>(GetParam());
    ASSERT_EQ(start.count("tolvank.dat"), failed.roll_call_before ? 1U : 0U);
    const auto [status, uncut] = run_with({});
    EXPECT_EQ(status, failed.status);
    EXPECT_EQ(uncut, start) << "a failed start changed the directory";
    const long calls = std::strtol(tallies.read("tally").c_str(), nullptr, 10);
    const char* kind = std::get<1>(GetParam());
    for (long at = 1; at <= calls; ++at) {
        SCOPED_TRACE(std::string(kind) + " at call " + std::to_string(at));
        Files after = run_with({kind, at}).second;
        const bool journal_before = start.count("tolvank.log") == 1;
        if (!journal_before && after.count("tolvank.log") == 1) {
            EXPECT_EQ(after["tolvank.log"], "") << "a journal with lines from a start that failed";
            after.erase("tolvank.log");
        }
        EXPECT_EQ(after, start);
    }
}

std::string failed_start_name(const ::testing::TestParamInfo<FailedStartSweep::ParamType>& sweep) {
    return std::string(std::get<0>(sweep.param).name) + "_" + std::get<1>(sweep.param);
}

INSTANTIATE_TEST_SUITE_P(Runs, FailedStartSweep,
                         ::testing::Combine(::testing::ValuesIn(kFailedStarts),
                                            ::testing::Values("kill", "ENOSPC", "EFBIG", "SIGTERM")),
                         failed_start_name);

}  // namespace
}  // namespace tolvank
