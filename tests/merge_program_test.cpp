// --merge run on journals made by real separate runs: four doors, each taking the roll call
// of one table in a directory of its own on a clock of its own, one killed halfway, merged
// here in different orders and twice, and the listing, --history, --report and --status
// compared with a model of the rule that the test keeps on its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/journal_format.hpp"
#include "desk_support.hpp"
#include "program_support.hpp"
#include "roll_call_record.hpp"

namespace tolvank::testing {
namespace {

const std::string kTable = "P1 Ann\nP2 Bo\nP3 Cy\nP4 Di\nP5 Ed\nP6 Flo\n";
constexpr std::size_t kPeople = 6;
const std::filesystem::path kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The environment of a run at `clock` (a frozen local time) in zone `zone` (a POSIX TZ)
// at desk `desk`, killed at its `kill_at`-th change to a file (0: never).
std::vector<std::string> clock_environment(const ScratchDir& dir, const std::string& desk, const std::string& clock,
                                           const std::string& zone, long kill_at = 0) {
    std::vector<std::string> env = fault_environment("kill", kill_at, dir.path / "tally");
    for (std::string& setting : env) {
        if (setting.starts_with("LD_PRELOAD=")) {
            setting = "LD_PRELOAD=" + kFakeTime.string() + ":" + setting.substr(11);
        }
    }
    env.insert(env.end(), {"FAKETIME=" + clock, "TZ=" + zone, "TOLVANK_DESK=" + desk});
    return env;
}

// A run of the program, linked dynamically so that its clock can be set.
Run run_at(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& keys,
           std::vector<std::string> env) {
    return run_program(dir, args, {keys, 0, std::move(env), dynamic_program_path()});
}

// The keys that mark `id` from `before` to `after` (an "Already" question confirmed when
// they are the same).
std::string keys_for(const std::string& id, char before, char after) {
    const std::string key(1, after == '1' ? '+' : '-');
    return id + key + (before == after ? key : "");
}

// One person's last mark at one roll call, or the one that holds.
struct ModelMark {
    std::int64_t utc = 0;
    char after = '0';
    std::string desk;
    std::string identity;
    std::string time;
    auto order() const {
        return std::tie(utc, after, desk, identity);
    }
};

// A journal time in UTC, read on its own: the local time less its offset.
std::int64_t utc_of(const std::string& time) {
    std::tm local{};
    EXPECT_NE(strptime(time.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr) << time;
    const int hours = std::stoi(time.substr(20, 2));
    const int minutes = std::stoi(time.substr(22, 2));
    const std::int64_t offset = std::int64_t{hours * 60 + minutes} * 60 * (time[19] == '-' ? -1 : 1);
    return static_cast<std::int64_t>(timegm(&local)) - offset;
}

// What the test knows of the doors: each door's own last mark of each person, read from
// its own journal, the latest start's roll call alone.
struct Model {
    std::vector<std::map<std::size_t, ModelMark>> doors;
    std::set<std::string> desks;
    std::size_t marks_made = 0;
};

void add_door(Model& model, const std::string& journal) {
    const std::vector<JournalRow> rows = journal_rows(journal);
    std::string identity;
    for (const JournalRow& row : rows) {
        const std::string& event = row[event_name];
        if (row.whole && (event == "new" || event == "resume" || event == "restore")) {
            identity = row[roll_call_identity];
        }
    }
    std::map<std::size_t, ModelMark>& last = model.doors.emplace_back();
    for (const JournalRow& row : rows) {
        const std::string& event = row[event_name];
        if (row.whole && row[roll_call_identity] == identity && (event == "was" || event == "mark")) {
            last[std::stoul(row[entry_number])] = {utc_of(row[at_time]), row[mark_after][0], row[desk_name], identity,
                                                   row[at_time]};
            model.desks.insert(row[desk_name]);
            ++model.marks_made;
        }
    }
}

const ModelMark* holding(const Model& model, std::size_t entry) {
    const ModelMark* best = nullptr;
    for (const auto& door : model.doors) {
        const auto found = door.find(entry);
        if (found != door.end() && (best == nullptr || found->second.order() > best->order())) {
            best = &found->second;
        }
    }
    return best;
}

std::string model_marks(const Model& model) {
    std::string marks;
    for (std::size_t entry = 0; entry < kPeople; ++entry) {
        const ModelMark* holds = holding(model, entry);
        marks += holds != nullptr ? holds->after : '0';
    }
    return marks;
}

std::string word_of(char mark) {
    return mark == '1' ? "present" : "absent";
}

// The conflicts --merge lists: by entry, the marks that do not hold latest first.
std::string model_conflicts(const Model& model) {
    const std::vector<std::string> names = {"Ann", "Bo", "Cy", "Di", "Ed", "Flo"};
    std::string lines;
    for (std::size_t entry = 0; entry < kPeople; ++entry) {
        const ModelMark* holds = holding(model, entry);
        std::vector<const ModelMark*> others;
        for (const auto& door : model.doors) {
            const auto found = door.find(entry);
            if (holds != nullptr && found != door.end() && found->second.after != holds->after) {
                others.push_back(&found->second);
            }
        }
        std::sort(others.begin(), others.end(), [](auto* a, auto* b) { return a->order() > b->order(); });
        for (const ModelMark* other : others) {
            lines += "Conflict: [P" + std::to_string(entry + 1) + "]-[" + names[entry] + "] kept " +
                     word_of(holds->after) + " (" + holds->time + ", " + holds->desk + ") over " +
                     word_of(other->after) + " (" + other->time + ", " + other->desk + ")\n";
        }
    }
    return lines;
}

// The doors' directories, each with its journal made by its own runs.
struct Doors {
    ScratchDir door[4];
    std::string journal[4];
};

// Four doors with overlapping and conflicting marks, each on a clock and in a zone of its
// own; the fourth killed halfway, and then merging the first's journal into its own.
void take_the_doors(Doors& doors) {
    for (const ScratchDir& dir : doors.door) {
        dir.write("t.tbl", kTable);
    }
    const ScratchDir& d1 = doors.door[0];
    testing::Run run =
        run_at(d1, {"t.tbl"}, keys_for("P1", '0', '1') + keys_for("P2", '0', '1') + keys_for("P3", '0', '1'),
               clock_environment(d1, "door1", "2026-12-31 10:00:00", "UTC0"));
    ASSERT_EQ(run.status, 1) << run.err;
    run = run_at(d1, {"--resume", "t.tbl"}, keys_for("P3", '1', '0'),
                 clock_environment(d1, "door1", "2026-12-31 10:20:00", "UTC0"));
    ASSERT_EQ(run.status, 1) << run.err;
    // 11:05 at +0100: 10:05 UTC, after door1's P1 and P3 present, before its P3 absent.
    const ScratchDir& d2 = doors.door[1];
    run = run_at(d2, {"t.tbl"}, keys_for("P1", '0', '0') + keys_for("P3", '0', '1') + keys_for("P4", '0', '1'),
                 clock_environment(d2, "door2", "2026-12-31 11:05:00", "CET-1"));
    ASSERT_EQ(run.status, 1) << run.err;
    const ScratchDir& d3 = doors.door[2];
    run = run_at(d3, {"t.tbl"}, keys_for("P2", '0', '0') + keys_for("P5", '0', '1') + keys_for("P6", '0', '1'),
                 clock_environment(d3, "door3", "2026-12-31 10:10:00", "UTC0"));
    ASSERT_EQ(run.status, 1) << run.err;
    // 05:15 at -0500: 10:15 UTC. Counted first, then killed at the middle of its changes.
    const ScratchDir& d4 = doors.door[3];
    const std::string keys4 = keys_for("P5", '0', '0') + keys_for("P6", '0', '0') + keys_for("P1", '0', '1') +
                              keys_for("P2", '0', '1') + keys_for("P4", '0', '0');
    ScratchDir counting;
    counting.write("t.tbl", kTable);
    run = run_at(counting, {"t.tbl"}, keys4, clock_environment(counting, "door4", "2026-12-31 05:15:00", "EST5"));
    ASSERT_EQ(run.status, 1) << run.err;
    const long changes = std::stol(counting.read("tally"));
    run = run_at(d4, {"t.tbl"}, keys4, clock_environment(d4, "door4", "2026-12-31 05:15:00", "EST5", changes / 2));
    ASSERT_EQ(run.status, -1) << "not killed: " << run.err;
    for (std::size_t i = 0; i < 4; ++i) {
        doors.journal[i] = doors.door[i].read("tolvank.log");
    }
    // Door 4, taken up again, merges door 1's journal into its own before it is copied.
    std::filesystem::copy_file(d1.path / "tolvank.log", d4.path / "door1.log");
    run = run_at(d4, {"--merge", "door1.log", "t.tbl"}, "",
                 clock_environment(d4, "door4", "2026-12-31 05:30:00", "EST5"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::filesystem::remove(d4.path / "door1.log");
    std::filesystem::remove(d4.path / "tally");
}

// A directory here with the table and the doors' journals copied into it.
void copy_in(const ScratchDir& here, const Doors& doors) {
    here.write("t.tbl", kTable);
    for (std::size_t i = 0; i < 4; ++i) {
        std::filesystem::copy_file(doors.door[i].path / "tolvank.log",
                                   here.path / ("door" + std::to_string(i + 1) + ".log"));
    }
}

// A copy of the files of `from` in `to`.
void copy_files(const ScratchDir& from, const ScratchDir& to) {
    for (const auto& file : std::filesystem::directory_iterator(from.path)) {
        std::filesystem::copy_file(file.path(), to.path / file.path().filename());
    }
}

Run merge(const ScratchDir& here, const std::string& journal) {
    return run_program(here, {"--merge", journal, "t.tbl"}, {{}, 0, {"TOLVANK_DESK=office"}});
}

// The doors' journals copied into `here` and merged there, in the doors' order.
void merge_every_door(const ScratchDir& here, const Doors& doors) {
    copy_in(here, doors);
    for (const char* door : {"door1.log", "door2.log", "door3.log", "door4.log"}) {
        ASSERT_EQ(merge(here, door).status, 0) << door;
    }
}

// The roll call of `here` set aside by a new one, then restored as roll call 1 by desk
// "back".
void set_aside_and_restore(const ScratchDir& here) {
    ASSERT_EQ(run_program(here, {"t.tbl"}, {"."}).status, 1);
    const Run restore = run_program(here, {"--restore", "1", "t.tbl"}, {{}, 0, {"TOLVANK_DESK=back"}});
    ASSERT_EQ(restore.status, 0) << restore.err;
}

// The summary of a merge, each count with its noun in number ("1 mark", "2 marks").
std::string merge_summary(const std::string& journal, std::size_t taken, std::size_t already, std::size_t damaged) {
    return "Merged " + journal + ": " + std::to_string(taken) + (taken == 1 ? " mark" : " marks") + " taken, " +
           std::to_string(already) + " here already, 0 not of the table, " + std::to_string(damaged) +
           (damaged == 1 ? " damaged line" : " damaged lines") + " skipped\n";
}

std::string totals_of(const std::string& marks) {
    const auto present = std::count(marks.begin(), marks.end(), '1');
    return "Present: " + std::to_string(present) +
           "[persons]\nAbsent : " + std::to_string(static_cast<long>(marks.size()) - present) + "[persons]\n";
}

// The listing, --status, --history and --report of the merged roll call against the model.
void check_merged(const ScratchDir& here, const Model& model, const std::set<std::string>& also = {"office"}) {
    const std::string marks = model_marks(model);
    EXPECT_EQ(here.read("tolvank.dat"), listing_of(marks, kTable));
    const testing::Run status = run_program(here, {"--status"}, {});
    EXPECT_EQ(status.out, "\n" + totals_of(marks) + "Desks  : 0\n");
    const testing::Run history = run_program(here, {"--history"}, {});
    EXPECT_EQ(history.status, 0) << history.err;
    const auto desks_at = history.out.find("; desks: ");
    ASSERT_NE(desks_at, std::string::npos) << history.out;
    std::set<std::string> desks;
    std::string named = history.out.substr(desks_at + 9);
    named.pop_back();
    for (std::size_t at = 0; at <= named.size();) {
        const std::size_t comma = std::min(named.find(", ", at), named.size());
        desks.insert(named.substr(at, comma - at));
        at = comma + 2;
    }
    std::set<std::string> wanted = model.desks;
    wanted.insert(also.begin(), also.end());
    EXPECT_EQ(desks, wanted) << history.out;
    const auto present = std::count(marks.begin(), marks.end(), '1');
    EXPECT_NE(history.out.find(", " + std::to_string(model.marks_made) + " marks made, present " +
                               std::to_string(present) + ", absent " + std::to_string(6 - present) + ";"),
              std::string::npos)
        << history.out;
    const testing::Run report = run_program(here, {"--report", "t.tbl"}, {});
    std::string rows = "\xEF\xBB\xBFNo.,ID,Name,Present,Marked at,Desk\r\n";
    const std::vector<std::string> names = {"Ann", "Bo", "Cy", "Di", "Ed", "Flo"};
    for (std::size_t entry = 0; entry < kPeople; ++entry) {
        const ModelMark* holds = holding(model, entry);
        rows += std::to_string(entry) + ",P" + std::to_string(entry + 1) + "," + names[entry] + "," + marks[entry] +
                "," + (holds ? holds->time + "," + holds->desk : ",") + "\r\n";
    }
    EXPECT_EQ(report.out, rows);
}

class MergeOfDoors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kFakeTime)) {
            return;
        }
        doors_ = new Doors;
        take_the_doors(*doors_);
        model_ = new Model;
        for (const std::string& journal : doors_->journal) {
            add_door(*model_, journal);
        }
    }
    static void TearDownTestSuite() {
        delete doors_;
        delete model_;
    }
    void SetUp() override {
        if (doors_ == nullptr) {
            GTEST_SKIP() << "faketime is not installed (Debian: apt install faketime)";
        }
        ASSERT_FALSE(HasFatalFailure());
    }
    static Doors* doors_;
    static Model* model_;
};
Doors* MergeOfDoors::doors_ = nullptr;
Model* MergeOfDoors::model_ = nullptr;

TEST_F(MergeOfDoors, TheDoorsHaveConflictsAndADeskKilledHalfway) {
    // What the rest of the tests stand on: the doors disagree, and door 4 has no end.
    EXPECT_FALSE(model_conflicts(*model_).empty());
    EXPECT_EQ(doors_->journal[3].find("\tend\t"), std::string::npos);
    EXPECT_NE(doors_->journal[3].find("\tmark\t"), std::string::npos);
    EXPECT_NE(doors_->door[3].read("tolvank.log").find("\tmerged\t"), std::string::npos);
}

TEST_F(MergeOfDoors, TwoOrdersTwiceGiveTheRulesListingHistoryAndReport) {
    const std::vector<std::vector<int>> orders = {{1, 2, 3, 4}, {4, 3, 2, 1}};
    std::optional<std::string> first_listing;
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(order.front());
        ScratchDir here;
        copy_in(here, *doors_);
        testing::Run last;
        for (const int door : order) {
            last = merge(here, "door" + std::to_string(door) + ".log");
            EXPECT_EQ(last.status, 0) << last.err;
            EXPECT_EQ(last.err, "");
        }
        // The last merge lists every conflict of the roll call, whatever came before.
        EXPECT_TRUE(last.out.starts_with(model_conflicts(*model_))) << last.out;
        EXPECT_TRUE(last.out.ends_with(totals_of(model_marks(*model_)))) << last.out;
        check_merged(here, *model_);
        if (!first_listing) {
            first_listing = here.read("tolvank.dat");
        }
        EXPECT_EQ(here.read("tolvank.dat"), *first_listing);

        // Twice: nothing changes, and every mark is here already.
        const std::map<std::string, std::string> before = files_in(here);
        for (const int door : order) {
            const testing::Run again = merge(here, "door" + std::to_string(door) + ".log");
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_NE(again.out.find(" 0 marks taken, "), std::string::npos) << again.out;
        }
        EXPECT_EQ(files_in(here), before);

        // The merged roll call restored comes back as it was.
        const std::string listing = here.read("tolvank.dat");
        const testing::Run restore = run_program(here, {"--restore", "1", "t.tbl"}, {});
        EXPECT_EQ(restore.status, 0) << restore.err;
        EXPECT_EQ(here.read("tolvank.dat"), listing);
    }
}

TEST_F(MergeOfDoors, AJournalThatHoldsMergedLinesBringsThemOnce) {
    ScratchDir here;
    copy_in(here, *doors_);
    const testing::Run fourth = merge(here, "door4.log");
    EXPECT_EQ(fourth.status, 0) << fourth.err;
    // Door 1's lines came with door 4's: none of door 1's own journal is new, and nothing changes.
    const std::map<std::string, std::string> before = files_in(here);
    const testing::Run first = merge(here, "door1.log");
    EXPECT_EQ(first.status, 0) << first.err;
    std::size_t door1_marks = 0;
    for (const JournalRow& row : journal_rows(doors_->journal[0])) {
        door1_marks += row[event_name] == "mark" ? 1 : 0;
    }
    EXPECT_NE(first.out.find(merge_summary("door1.log", 0, door1_marks, 0)), std::string::npos) << first.out;
    EXPECT_EQ(files_in(here), before);
    EXPECT_EQ(merge(here, "door2.log").status, 0);
    EXPECT_EQ(merge(here, "door3.log").status, 0);
    check_merged(here, *model_);
}

TEST_F(MergeOfDoors, ACutCopySkipsItsCutLineAndTheWholeOneBringsIt) {
    ScratchDir here;
    copy_in(here, *doors_);
    const std::string& whole = doors_->journal[2];
    const std::size_t last_mark = whole.rfind("\tmark\t");
    const std::size_t line_start = whole.rfind('\n', last_mark) + 1;
    here.write("cut.log", whole.substr(0, last_mark + 3));  // cut short in the copying
    std::size_t marks = 0;
    for (const JournalRow& row : journal_rows(whole)) {
        marks += row[event_name] == "mark" ? 1 : 0;
    }
    ASSERT_GT(line_start, 0U);
    const testing::Run cut = merge(here, "cut.log");
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.out.find(merge_summary("cut.log", marks - 1, 0, 1)), std::string::npos) << cut.out;
    const testing::Run rest = merge(here, "door3.log");
    EXPECT_NE(rest.out.find(merge_summary("door3.log", 1, marks - 1, 0)), std::string::npos) << rest.out;
    for (const char* door : {"door1.log", "door2.log", "door4.log"}) {
        EXPECT_EQ(merge(here, door).status, 0) << door;
    }
    check_merged(here, *model_);
    // A glued or edited line fails its check as a cut one does.
    std::string edited = doors_->journal[1];
    edited[edited.find("\tP4\t") + 2] = '5';
    here.write("edited.log", edited);
    const testing::Run skipped = merge(here, "edited.log");
    EXPECT_NE(skipped.out.find(" 1 damaged line skipped\n"), std::string::npos) << skipped.out;
    check_merged(here, *model_);
}

// A copy whose lines were glued or edited on their way: the marks they held are skipped,
// and the lines after them keep their places, so that the whole journal brings the
// skipped marks and nothing twice.
TEST_F(MergeOfDoors, ACopyDamagedInItsMiddleKeepsThePlacesOfTheLinesAfter) {
    const std::string& whole = doors_->journal[1];
    const std::size_t first_mark = whole.find("\tmark\t");
    const std::size_t glue = whole.find('\n', first_mark);
    std::string edited = whole;
    edited[edited.find("\tP3\t") + 2] = '5';
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"glued.log", whole.substr(0, glue) + whole.substr(glue + 1)},  // the first two marks glued
        {"edited.log", edited},                                         // the second mark's ID edited
    };
    for (const auto& [name, copy] : copies) {
        SCOPED_TRACE(name);
        ScratchDir here;
        copy_in(here, *doors_);
        here.write(name, copy);
        const testing::Run damaged = merge(here, name);
        EXPECT_EQ(damaged.status, 0) << damaged.err;
        const std::size_t taken = name == "glued.log" ? 1 : 2;
        EXPECT_NE(damaged.out.find(merge_summary(name, taken, 0, 1)), std::string::npos) << damaged.out;
        const testing::Run rest = merge(here, "door2.log");
        EXPECT_NE(rest.out.find(merge_summary("door2.log", 3 - taken, taken, 0)), std::string::npos) << rest.out;
        for (const char* door : {"door1.log", "door3.log", "door4.log"}) {
            EXPECT_EQ(merge(here, door).status, 0) << door;
        }
        check_merged(here, *model_);
    }
}

TEST_F(MergeOfDoors, AJournalOfAnotherTableIsRefusedAndNothingChanges) {
    ScratchDir other;
    other.write("t.tbl", "P1 Ann\nP2 Bo\nP3 Cy\nP4 Di\nP5 Ed\nP6 Flora\n");
    ASSERT_EQ(run_program(other, {"t.tbl"}, {"P1+"}).status, 1);
    for (const bool merged_first : {false, true}) {
        SCOPED_TRACE(merged_first);
        ScratchDir here;
        copy_in(here, *doors_);
        std::filesystem::copy_file(other.path / "tolvank.log", here.path / "other.log");
        if (merged_first) {
            ASSERT_EQ(merge(here, "door1.log").status, 0);
        }
        const std::map<std::string, std::string> before = files_in(here);
        const testing::Run refused = merge(here, "other.log");
        EXPECT_EQ(refused.status, 4);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "Journal of another table: nothing merged.(other.log)\n");
        EXPECT_EQ(files_in(here), before);
    }
}

// Merged into a door's own directory, whose roll call is one of the four: the same.
TEST_F(MergeOfDoors, IntoADoorsOwnRollCallInTwoOrders) {
    for (const std::vector<int>& order : {std::vector<int>{2, 3, 4, 1}, std::vector<int>{4, 1, 3, 2}}) {
        SCOPED_TRACE(order.front());
        ScratchDir here;
        copy_files(doors_->door[0], here);
        copy_in(here, *doors_);
        for (const int door : order) {
            const testing::Run merged = merge(here, "door" + std::to_string(door) + ".log");
            EXPECT_EQ(merged.status, 0) << merged.err;
        }
        check_merged(here, *model_, {});
    }
}

// Any set of the journals merged in any order gives the same listing and report bytes.
TEST_F(MergeOfDoors, EveryOrderOfTheJournalsGivesTheSameListing) {
    std::vector<int> order = {1, 2, 3, 4};
    std::optional<std::string> report;
    do {
        ScratchDir here;
        copy_in(here, *doors_);
        for (const int door : order) {
            ASSERT_EQ(merge(here, "door" + std::to_string(door) + ".log").status, 0);
        }
        std::string shown;
        for (const int door : order) {
            shown += std::to_string(door);
        }
        SCOPED_TRACE(shown);
        ASSERT_EQ(here.read("tolvank.dat"), listing_of(model_marks(*model_), kTable));
        const std::string reported = run_program(here, {"--report", "t.tbl"}, {}).out;
        if (!report) {
            report = reported;
        }
        ASSERT_EQ(reported, *report);
    } while (std::next_permutation(order.begin(), order.end()));
    // And any subset: the three doors without the fourth, in every order, agree with each other.
    std::vector<int> three = {1, 2, 3};
    std::optional<std::string> listing;
    do {
        ScratchDir here;
        copy_in(here, *doors_);
        for (const int door : three) {
            ASSERT_EQ(merge(here, "door" + std::to_string(door) + ".log").status, 0);
        }
        if (!listing) {
            listing = here.read("tolvank.dat");
        }
        ASSERT_EQ(here.read("tolvank.dat"), *listing);
    } while (std::next_permutation(three.begin(), three.end()));
}

// A merge started while a desk here holds the marks for its question: said after a second,
// taken in once the desk has answered, and seen by the desk at once.
struct WaitingMerge {
    explicit WaitingMerge(const ScratchDir& here)
        : out(open_pipe()),
          err(open_pipe()),
          program(Launch{.dir = here.path,
                         .args = {"--merge", "door3.log", "t.tbl"},
                         .out = out.write,
                         .err = err.write,
                         .env = {"TOLVANK_DESK=office"}}) {
        close(out.write);
        close(err.write);
    }
    ~WaitingMerge() {
        close(out.read);
        close(err.read);
    }
    WaitingMerge(const WaitingMerge&) = delete;
    WaitingMerge& operator=(const WaitingMerge&) = delete;
    bool says(std::string_view wanted) {
        return eventually([&] {
            read_some(err.read, said, 20ms);
            return said.find(wanted) != std::string::npos;
        });
    }
    Pipe out;
    Pipe err;
    Program program;
    std::string said;
};

TEST_F(MergeOfDoors, WaitsForADeskHereThatHoldsTheMarksAndTheDeskSeesTheMerge) {
    ScratchDir here;
    copy_in(here, *doors_);
    Desk desk(here, {"t.tbl"}, {.env = {"TOLVANK_DESK=hall"}});
    ASSERT_TRUE(desk.pty.shows("Input->"));
    std::optional<MarkLockHolder> marking(std::in_place, here);
    WaitingMerge merging(here);
    EXPECT_TRUE(merging.says("The desks here are busy: the merge waits for them.\n"));
    EXPECT_FALSE(merging.program.has_ended());
    marking.reset();
    EXPECT_EQ(exit_code(merging.program.wait()), 0) << merging.said;
    const std::string out = read_to_end(merging.out.read);
    EXPECT_NE(out.find("Merged door3.log: 3 marks taken, 0 here already"), std::string::npos) << out;
    // Door 3's P5, present, reaches the desk's screen at once; the desk marks P4 after it.
    ASSERT_TRUE(desk.answers("P5", "MATCH(P5): [P5]-[Ed] 1"));
    ASSERT_TRUE(desk.answers(" ", "--- Cancel ---"));
    ASSERT_TRUE(desk.answers("P4+", "\tPRESENTt: [P4]-[Di]"));
    EXPECT_EQ(desk.quit(), 1);
    EXPECT_EQ(here.read("tolvank.dat"), listing_of("000111", kTable));
    const testing::Run history = run_program(here, {"--history"}, {});
    EXPECT_NE(history.out.find("present 3, absent 3; desks: hall, door3\n"), std::string::npos) << history.out;
}

TEST_F(MergeOfDoors, AnEndSignalEndsTheWaitAndNothingIsMerged) {
    ScratchDir here;
    copy_in(here, *doors_);
    Desk desk(here, {"t.tbl"}, {.env = {"TOLVANK_DESK=hall"}});
    ASSERT_TRUE(desk.pty.shows("Input->"));
    const std::string journal = here.read("tolvank.log");
    {
        const MarkLockHolder marking(here);
        WaitingMerge merging(here);
        ASSERT_TRUE(merging.says("The desks here are busy"));
        merging.program.signal(SIGTERM);
        EXPECT_EQ(exit_code(merging.program.wait()), 4);
        EXPECT_TRUE(merging.says("The desks here did not let the merge in: nothing merged.(door3.log)\n"));
        EXPECT_EQ(read_to_end(merging.out.read), "");
    }
    EXPECT_EQ(here.read("tolvank.log"), journal);
    ASSERT_TRUE(desk.answers("P6+", "\tPRESENTt: [P6]-[Flo]"));
    EXPECT_EQ(desk.quit(), 1);
    EXPECT_EQ(here.read("tolvank.dat"), listing_of("000001", kTable));
}

// A merge cut at each of its changes to a file, by a kill or a full disk, and then run
// again whole: every line whole, and the listing of the rule once the rest are merged. The
// first merge starts the roll call here; the second folds conflicts into one that runs.
TEST_F(MergeOfDoors, AMergeCutAtAnyStepIsMadeGoodByRunningItAgain) {
    ScratchDir started;
    copy_in(started, *doors_);
    ASSERT_EQ(merge(started, "door1.log").status, 0);
    struct Sweep {
        const ScratchDir* before;  // nullptr: an empty directory but for the journals
        const char* journal;
    };
    for (const Sweep& sweep : {Sweep{nullptr, "door1.log"}, Sweep{&started, "door3.log"}}) {
        SCOPED_TRACE(sweep.journal);
        ScratchDir counting;
        sweep.before != nullptr ? copy_files(*sweep.before, counting) : copy_in(counting, *doors_);
        const testing::Run counted =
            run_program(counting, {"--merge", sweep.journal, "t.tbl"},
                        {{}, 0, fault_environment("kill", 0, counting.path / "tally"), dynamic_program_path()});
        ASSERT_EQ(counted.status, 0) << counted.err;
        const long changes = std::stol(counting.read("tally"));
        ASSERT_GT(changes, 2);
        for (const char* kind : {"kill", "ENOSPC"}) {
            for (long at = 1; at <= changes; ++at) {
                SCOPED_TRACE(std::string(kind) + " at " + std::to_string(at));
                ScratchDir here;
                sweep.before != nullptr ? copy_files(*sweep.before, here) : copy_in(here, *doors_);
                const ScratchDir tally;
                const testing::Run cut =
                    run_program(here, {"--merge", sweep.journal, "t.tbl"},
                                {{}, 0, fault_environment(kind, at, tally.path / "tally"), dynamic_program_path()});
                // Killed, or failed and said so; a failed flush of the listing, whose marks
                // the journal holds, or of the directory, is no failure of the merge.
                if (cut.status != -1 && cut.status != 0) {
                    EXPECT_EQ(cut.status, 4);
                    EXPECT_NE(cut.err.find("File can not write."), std::string::npos) << cut.err;
                }
                for (const char* door : {"door1.log", "door2.log", "door3.log", "door4.log"}) {
                    const testing::Run again = merge(here, door);
                    ASSERT_EQ(again.status, 0) << door << ": " << again.err;
                }
                for (const JournalRow& row : journal_rows(here.read("tolvank.log"))) {
                    EXPECT_TRUE(row.whole) << row.text;
                }
                ASSERT_EQ(here.read("tolvank.dat"), listing_of(model_marks(*model_), kTable));
            }
        }
    }
}

// Merged, the roll call goes on as any other: a resume continues it, and its listing and
// report follow the resumed desk's mark.
TEST_F(MergeOfDoors, AMergedRollCallGoesOnWithAResume) {
    ScratchDir here;
    ASSERT_NO_FATAL_FAILURE(merge_every_door(here, *doors_));
    std::string marks = model_marks(*model_);
    // The last person the merged roll call has present, whoever the doors' kill left so.
    const std::size_t present = marks.rfind('1');
    ASSERT_NE(present, std::string::npos) << marks;
    const std::string id = "P" + std::to_string(present + 1);
    const std::string names[] = {"Ann", "Bo", "Cy", "Di", "Ed", "Flo"};
    const testing::Run resumed =
        run_program(here, {"--resume", "t.tbl"}, {keys_for(id, '1', '0'), 0, {"TOLVANK_DESK=late"}});
    EXPECT_EQ(resumed.status, 1) << resumed.err;
    marks[present] = '0';
    EXPECT_EQ(here.read("tolvank.dat"), listing_of(marks, kTable));
    const testing::Run history = run_program(here, {"--history"}, {});
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 1) << history.out;
    const testing::Run report = run_program(here, {"--report", "t.tbl"}, {});
    const std::string row = "\r\n" + std::to_string(present) + "," + id + "," + names[present] + ",0,";
    const std::size_t at = report.out.find(row);
    ASSERT_NE(at, std::string::npos) << report.out;
    const std::size_t row_end = report.out.find("\r\n", at + 2);
    EXPECT_EQ(report.out.substr(row_end - 5, 7), ",late\r\n") << report.out;  // the resumed desk's mark
    // And a merge again takes nothing back from before the resume's mark.
    const testing::Run again = merge(here, "door3.log");
    EXPECT_NE(again.out.find(" 0 marks taken, "), std::string::npos) << again.out;
    EXPECT_EQ(here.read("tolvank.dat"), listing_of(marks, kTable));
}

// Restored, the merged roll call is still the one the doors were merged into: merging them
// again takes nothing, changes no mark, and lists the conflicts of the doors' own marks,
// the restore's copies of the marks being no marks of their own.
TEST_F(MergeOfDoors, AMergedRollCallRestoredTakesNothingTwice) {
    ScratchDir here;
    ASSERT_NO_FATAL_FAILURE(merge_every_door(here, *doors_));
    const std::string listing = here.read("tolvank.dat");
    const std::string report = run_program(here, {"--report", "t.tbl"}, {}).out;
    ASSERT_NO_FATAL_FAILURE(set_aside_and_restore(here));
    ASSERT_EQ(here.read("tolvank.dat"), listing);
    const std::map<std::string, std::string> restored = files_in(here);
    for (const char* door : {"door4.log", "door3.log", "door2.log", "door1.log"}) {
        SCOPED_TRACE(door);
        const testing::Run again = merge(here, door);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out.substr(0, again.out.find("Merged ")), model_conflicts(*model_));
        EXPECT_NE(again.out.find(" 0 marks taken, "), std::string::npos) << again.out;
    }
    EXPECT_EQ(files_in(here), restored);
    EXPECT_EQ(run_program(here, {"--report", "t.tbl"}, {}).out, report);
    // A later door's absent mark holds over a present one that the restore copied.
    std::string marks = model_marks(*model_);
    const std::size_t present = marks.find('1');
    ASSERT_NE(present, std::string::npos) << marks;
    const std::string id = "P" + std::to_string(present + 1);
    ScratchDir late;
    late.write("t.tbl", kTable);
    ASSERT_EQ(
        run_at(late, {"t.tbl"}, keys_for(id, '0', '0'), clock_environment(late, "door5", "2026-12-31 12:00:00", "UTC0"))
            .status,
        1);
    std::filesystem::copy_file(late.path / "tolvank.log", here.path / "door5.log");
    EXPECT_NE(merge(here, "door5.log").out.find(" 1 mark taken, "), std::string::npos);
    marks[present] = '0';
    EXPECT_EQ(here.read("tolvank.dat"), listing_of(marks, kTable));
}

// A journal whose roll call is a restore of a merged one brings the marks merged into it,
// with their own times and desks, and none of the restore's copies of them.
TEST_F(MergeOfDoors, ARestoredRollCallMergedElsewhereBringsTheMarksItRestores) {
    ScratchDir office;
    ASSERT_NO_FATAL_FAILURE(merge_every_door(office, *doors_));
    ASSERT_NO_FATAL_FAILURE(set_aside_and_restore(office));
    ScratchDir here;
    copy_in(here, *doors_);
    std::filesystem::copy_file(office.path / "tolvank.log", here.path / "office.log");
    const testing::Run merged = merge(here, "office.log");
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out.substr(0, merged.out.find("Merged ")), model_conflicts(*model_));
    check_merged(here, *model_);
    const std::map<std::string, std::string> before = files_in(here);
    for (const char* door : {"door1.log", "door2.log", "door3.log", "door4.log"}) {
        const testing::Run again = merge(here, door);
        EXPECT_NE(again.out.find(" 0 marks taken, "), std::string::npos) << door << again.out;
    }
    EXPECT_EQ(files_in(here), before);
}

// A journal far larger than the memory the merge may take: a door that marked its six
// people over and over, a line each time, every line taken in.
TEST(MergeOfALargeJournal, TakesMemoryByTheEntriesNotByTheJournal) {
    constexpr std::size_t kMarks = 450004;
    constexpr std::size_t kMostMemory = std::size_t{32} << 20;
    ScratchDir here;
    here.write("t.tbl", kTable);
    JournalLine line;
    line.time = "2026-12-31T10:00:00+0000";
    line.desk = "busy door";
    line.roll_call = 1;
    line.identity = "feedfacefeedface";
    line.event = JournalEvent::started;
    line.table = "t.tbl";
    line.entries = kPeople;
    line.fingerprint = fingerprint_of(kTable);
    line.absent = kPeople;
    std::string journal = std::string(kJournalHeader) + format_journal_line(line);
    line.event = JournalEvent::marked;
    for (std::size_t mark = 0; mark < kMarks; ++mark) {
        line.entry = mark % kPeople;
        line.id = "P" + std::to_string(line.entry + 1);
        line.before = (mark / kPeople) % 2 == 0 ? 0 : 1;
        line.after = 1 - line.before;
        journal += format_journal_line(line);
    }
    ASSERT_GT(journal.size(), kMostMemory);
    here.write("busy.log", journal);
    std::string().swap(journal);  // the child starts as a copy of this process: not with the journal
    const int out = memory_file("");
    Program run({.dir = here.path,
                 .args = {"--merge", "busy.log", "t.tbl"},
                 .out = out,
                 .address_limit = kAddressLimitsWork ? kMostMemory : 0});
    EXPECT_EQ(exit_code(run.wait(std::chrono::seconds(60))), 0);
    if (kAddressLimitsWork) {  // the sanitizers' own memory is not the program's
        EXPECT_LT(run.peak_kib(), static_cast<long>(kMostMemory >> 10));
    }
    std::string shown(static_cast<std::size_t>(lseek(out, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(out, shown.data(), shown.size(), 0), static_cast<ssize_t>(shown.size()));
    close(out);
    EXPECT_NE(shown.find("Merged busy.log: 450004 marks taken, 0 here already"), std::string::npos) << shown;
    // 75,000 rounds over the six, each present then absent in turn, and P1 to P4 present
    // once more.
    EXPECT_EQ(here.read("tolvank.dat"), listing_of("111100", kTable));
}

// A walk-in added at a door grows its table: the door's roll call is of the grown table,
// which the merge must be given, and not of the table before.
TEST(MergeOfAWalkIn, TheDoorsRollCallIsOfTheTableItsWalkInGrew) {
    ScratchDir door;
    door.write("t.tbl", "P1 Ann\nP2 Bo\n");
    ASSERT_EQ(run_program(door, {"t.tbl"}, {"P1+"}).status, 1);
    const testing::Run added = run_program(door, {"--add", "P3", "Gus", "t.tbl"}, {});
    ASSERT_EQ(added.status, 0) << added.err;
    struct Case {
        std::string table;
        int status;
        std::optional<std::string> listing;
    };
    const Case cases[] = {
        {"P1 Ann\nP2 Bo\nP3 Gus\n", 0, listing_of("100", "P1 Ann\nP2 Bo\nP3 Gus\n")},
        {"P1 Ann\nP2 Bo\n", 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScratchDir office;
        office.write("t.tbl", c.table);
        std::filesystem::copy_file(door.path / "tolvank.log", office.path / "door.log");
        const testing::Run merged = run_program(office, {"--merge", "door.log", "t.tbl"}, {});
        EXPECT_EQ(merged.status, c.status) << merged.err;
        if (c.listing) {
            EXPECT_EQ(office.read("tolvank.dat"), *c.listing);
        } else {
            EXPECT_EQ(merged.err, "Journal of another table: nothing merged.(door.log)\n");
            EXPECT_FALSE(std::filesystem::exists(office.path / "tolvank.dat"));
        }
    }
}

// To a pipe the conflicts and the summary carry the table's, the desks' and the file's
// bytes as they are; only a terminal sees them spelt out.
TEST(MergeToAPipe, TellsNamesDesksAndTheJournalByTheirBytes) {
    const std::string table = "P1 Bj\x1Brn\nP2 Bo\n";
    ScratchDir door;
    ScratchDir office;
    door.write("t.tbl", table);
    office.write("t.tbl", table);
    ASSERT_EQ(run_program(door, {"t.tbl"}, {.keys = "P1+. ", .env = {"TOLVANK_DESK=d\x1Br"}}).status, 1);
    ASSERT_EQ(run_program(office, {"t.tbl"}, {.keys = "P1+P1-. ", .env = {"TOLVANK_DESK=office"}}).status, 1);
    std::filesystem::copy_file(door.path / "tolvank.log", office.path / "d\x1Bor.log");
    const testing::Run merged = run_program(office, {"--merge", "d\x1Bor.log", "t.tbl"}, {});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("Conflict: [P1]-[Bj\x1Brn] kept "), std::string::npos) << merged.out;
    EXPECT_NE(merged.out.find(", d_r)"), std::string::npos) << merged.out;  // a desk name keeps no control
    EXPECT_NE(merged.out.find("d\x1Bor.log"), std::string::npos) << merged.out;
    EXPECT_EQ(merged.out.find('^'), std::string::npos) << merged.out;
}

}  // namespace
}  // namespace tolvank::testing
