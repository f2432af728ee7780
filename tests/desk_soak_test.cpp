// A soak of two to eight desks on one roll call, measured against a model of its marks. A
// fixed seed picks, round by round, which desk types which ID and which answer, two desks
// answering for one person at once, a desk killed and a new one joining in its place, a
// desk stopped while the others mark, and one desk whose journal write fails once. Where
// one desk answers alone the model foretells what it shows; where two collide, the journal
// tells their order. At the end every confirmed mark is in the journal once, under one roll
// call, and the listing, --status, --history and --report agree with the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desk_support.hpp"
#include "program_support.hpp"
#include "roll_call_record.hpp"

namespace tolvank {
namespace {

using namespace std::chrono_literals;
using testing::Desk;
using testing::id_of;
using testing::JournalRow;
using testing::name_of;
using testing::ScratchDir;

constexpr int kPeople = 12;  // few, so that desks often meet at one person
constexpr int kRounds = 40;
constexpr std::size_t kMostDesks = 8;
constexpr std::uint64_t kSeed = 20261231;
// The failing desk's third counted call is the journal line of its first mark (its join
// line and its flush come first), which the first round makes.
constexpr long kFailingCall = 3;

// A generator of the test's own (splitmix64), so that every standard library draws the same rounds.
struct Draws {
    std::uint64_t state;
    int below(int bound) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<int>((z ^ (z >> 31)) % static_cast<std::uint64_t>(bound));
    }
};

// A desk of the soak. Invariant: `confirmed` is what its screen confirmed, in order ("3A041").
struct SoakDesk {
    std::unique_ptr<Desk> desk;
    std::string name;  // TOLVANK_DESK, its name in the journal
    bool running = true;
    bool failing = false;
    std::vector<std::string> confirmed{};
};

std::string confirmation(int person, char mark) {
    return std::string(mark == '1' ? "\tPRESENTt: [" : "\tABSENT: [") + id_of(person) + "]-[" + name_of(person) + "]\n";
}

std::string already(char key) {
    return key == '+' ? "Already [Present], really? (Y='+')\n" : "Already [Absent], really? (Y='-')\n";
}

constexpr std::string_view kQuestion = "(Present = +, Absent = -, Cancel = SPC)\n";
constexpr std::string_view kCancelled = "--- Cancel ---\n";

// Which of `wanted` shows first on `desk`'s screen at `from` or after, within the step's
// limit; wanted.size() when none does.
std::size_t first_shown(Desk& desk, std::size_t from, const std::vector<std::string>& wanted) {
    std::size_t found = wanted.size();
    testing::eventually([&] {
        std::size_t earliest = std::string::npos;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const std::size_t at = desk.pty.shown.find(wanted[i], from);
            if (at < earliest) {
                earliest = at;
                found = i;
            }
        }
        if (earliest == std::string::npos) {
            testing::read_some(desk.pty.screen, desk.pty.shown, 1ms);
        }
        return earliest != std::string::npos;
    });
    return found;
}

// What an answer came to: the mark it confirmed, '0' or '1', or 'c' for a cancel; and whether
// it was confirmed plainly, without an "Already" question.
struct Answered {
    char mark = 'c';
    bool plain = false;
};

// How often the rounds met each case, so that a change of the seed or of the rounds that
// leaves one out shows.
struct Covered {
    int collisions = 0;
    int stops = 0;
    int kills_at_question = 0;
    int kills_at_prompt = 0;
    int confirmed_again = 0;  // an "Already" question answered with its key
    int wrong_keys = 0;       // an "Already" question answered with another key
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("c.tbl", testing::class_table(kPeople));
        start_desk(false);
        start_desk(true);
        start_desk(false);
    }
    void start_desk(bool failing);
    std::vector<SoakDesk*> running(bool failing_too);
    void ask(SoakDesk& d, int person);
    std::size_t type_answer(SoakDesk& d, char key);
    Answered outcome(SoakDesk& d, int person, char key, std::size_t from);
    void one_desk_marks(SoakDesk& d, int person, char key);
    void two_desks_collide();
    void stop_one_while_another_marks();
    void kill_one_and_join_another();
    void follow_journal(const std::vector<std::pair<SoakDesk*, int>>& collided);
    void round();
    void check_end();

    ScratchDir dir;
    ScratchDir tally;  // the failing desk's count of calls
    std::vector<SoakDesk> desks;
    Draws draws{kSeed};
    std::string model = std::string(kPeople, '0');
    std::size_t rows_seen = 0;                                        // the journal's lines the model has followed
    std::vector<std::pair<std::string, std::string>> pending{};       // confirmed, not yet journaled: desk, mark
    std::vector<std::pair<std::string, std::string>> overtaken{};     // confirmed, then overtaken by another desk
    std::vector<std::pair<std::string, std::string>> carried_over{};  // still not on record after a round
    Covered covered;
    bool journal_agreed = true;  // told once: the end checks it again
};

void Soak::start_desk(bool failing) {
    SoakDesk d;
    d.name = "soak-" + std::to_string(desks.size() + 1);
    d.failing = failing;
    testing::DeskStart start{.env = {"TOLVANK_DESK=" + d.name}};
    if (failing) {
        start.env = testing::fault_environment("ENOSPC", kFailingCall, tally.path / "count");
        start.env.push_back("TOLVANK_DESK=" + d.name);
        start.program = testing::dynamic_program_path();
    }
    const std::vector<std::string> args =
        desks.empty() ? std::vector<std::string>{"c.tbl"} : std::vector<std::string>{"--join", "c.tbl"};
    d.desk = std::make_unique<Desk>(dir, args, start);
    EXPECT_TRUE(d.desk->pty.shows("Input->")) << d.name << " started";
    desks.push_back(std::move(d));
}

std::vector<SoakDesk*> Soak::running(bool failing_too) {
    std::vector<SoakDesk*> found;
    for (SoakDesk& d : desks) {
        if (d.running && (failing_too || !d.failing)) {
            found.push_back(&d);
        }
    }
    return found;
}

// Types the person's whole ID and waits for the mark question.
void Soak::ask(SoakDesk& d, int person) {
    ASSERT_TRUE(d.desk->answers(id_of(person), kQuestion)) << d.name << " asked about " << id_of(person);
}

std::size_t Soak::type_answer(SoakDesk& d, char key) {
    const std::size_t from = d.desk->pty.shown.size();
    EXPECT_TRUE(d.desk->pty.type(std::string(1, key)));
    return from;
}

// Waits for what the answer `key` led to at `d`, and answers an "Already" question: the same
// key again, or a wrong key and then a cancel.
Answered Soak::outcome(SoakDesk& d, int person, char key, std::size_t from) {
    if (key == ' ') {
        EXPECT_TRUE(d.desk->pty.shows(kCancelled, from)) << d.name;
        return {};
    }
    // Drawn before the answer shows: which desk of two wins a race changes no later round.
    const bool confirm_again = draws.below(2) == 0;
    const char mark = key == '+' ? '1' : '0';
    const std::size_t shown = first_shown(*d.desk, from, {confirmation(person, mark), already(key)});
    EXPECT_LT(shown, 2U) << d.name << " answered nothing to " << key << " for " << id_of(person) << ":\n"
                         << d.desk->pty.shown.substr(from);
    Answered answered{shown < 2 ? mark : 'c', shown == 0};
    if (shown == 1) {
        if (confirm_again) {
            EXPECT_TRUE(d.desk->answers(std::string(1, key), confirmation(person, mark))) << d.name;
            ++covered.confirmed_again;
        } else {
            ++covered.wrong_keys;
            EXPECT_TRUE(d.desk->answers("x", kQuestion)) << d.name << ": a wrong key asks again";
            EXPECT_TRUE(d.desk->answers(" ", kCancelled)) << d.name;
            answered.mark = 'c';
        }
    }
    if (answered.mark != 'c') {
        d.confirmed.push_back(id_of(person) + answered.mark);
        pending.emplace_back(d.name, id_of(person) + answered.mark);
    }
    return answered;
}

// One desk alone answers for a person: the model says whether it is asked "Already".
void Soak::one_desk_marks(SoakDesk& d, int person, char key) {
    ask(d, person);
    const Answered answered = outcome(d, person, key, type_answer(d, key));
    if (key != ' ') {
        const char mark = key == '+' ? '1' : '0';
        EXPECT_EQ(answered.plain, model[static_cast<std::size_t>(person - 1)] != mark)
            << d.name << " answered " << key << " for " << id_of(person) << " with the model at "
            << model[static_cast<std::size_t>(person - 1)];
    }
    if (answered.mark != 'c') {
        model[static_cast<std::size_t>(person - 1)] = answered.mark;
    }
    follow_journal({});
}

// Two desks answer for one person at once; of two same answers that change the mark exactly
// one is plain, and the journal's order gives the mark after.
void Soak::two_desks_collide() {
    std::vector<SoakDesk*> sure = running(false);
    if (sure.size() < 2) {
        return;
    }
    SoakDesk& a = *sure[static_cast<std::size_t>(draws.below(static_cast<int>(sure.size())))];
    std::erase(sure, &a);
    SoakDesk& b = *sure[static_cast<std::size_t>(draws.below(static_cast<int>(sure.size())))];
    const int person = draws.below(kPeople) + 1;
    const char key_a = draws.below(2) == 0 ? '+' : '-';
    const char key_b = draws.below(3) == 0 ? (key_a == '+' ? '-' : '+') : key_a;
    ask(a, person);
    ask(b, person);
    const std::size_t from_a = type_answer(a, key_a);
    const std::size_t from_b = type_answer(b, key_b);
    const Answered answered_a = outcome(a, person, key_a, from_a);
    const Answered answered_b = outcome(b, person, key_b, from_b);
    ++covered.collisions;
    const char mark = key_a == '+' ? '1' : '0';
    if (key_a == key_b) {
        const bool changes = model[static_cast<std::size_t>(person - 1)] != mark;
        EXPECT_EQ((answered_a.plain ? 1 : 0) + (answered_b.plain ? 1 : 0), changes ? 1 : 0)
            << a.name << " and " << b.name << " both answered " << key_a << " for " << id_of(person);
    }
    follow_journal({{&a, person}, {&b, person}});
}

void Soak::stop_one_while_another_marks() {
    std::vector<SoakDesk*> desks_now = running(true);
    if (desks_now.size() < 2) {
        return;
    }
    SoakDesk& stopped = *desks_now[static_cast<std::size_t>(draws.below(static_cast<int>(desks_now.size())))];
    std::erase(desks_now, &stopped);
    SoakDesk& marking = *desks_now[static_cast<std::size_t>(draws.below(static_cast<int>(desks_now.size())))];
    stopped.desk->program->signal(SIGSTOP);
    ASSERT_TRUE(stopped.desk->program->stops()) << stopped.name;
    ++covered.stops;
    const std::size_t from = marking.desk->pty.shown.size();
    const int person = draws.below(kPeople) + 1;
    one_desk_marks(marking, person, draws.below(2) == 0 ? '+' : '-');
    EXPECT_EQ(marking.desk->pty.shown.find("Another desk is marking", from), std::string::npos)
        << marking.name << " waited for " << stopped.name << ", which held nothing";
    stopped.desk->program->signal(SIGCONT);
    // Once it goes on, the stopped desk sees the mark made meanwhile.
    const int mark = model[static_cast<std::size_t>(person - 1)] - '0';
    EXPECT_TRUE(stopped.desk->answers(id_of(person), testing::match_line(person, mark))) << stopped.name;
    EXPECT_TRUE(stopped.desk->answers(" ", kCancelled)) << stopped.name;
}

// A desk that may not fail is killed, at a question or at the prompt by turns, and another joins.
void Soak::kill_one_and_join_another() {
    std::vector<SoakDesk*> sure = running(false);
    if (sure.empty()) {
        return;
    }
    SoakDesk& killed = *sure[static_cast<std::size_t>(draws.below(static_cast<int>(sure.size())))];
    if (covered.kills_at_question <= covered.kills_at_prompt) {  // by turns
        ask(killed, draws.below(kPeople) + 1);
        ++covered.kills_at_question;
    } else {
        ++covered.kills_at_prompt;
    }
    killed.desk->program->signal(SIGKILL);
    EXPECT_TRUE(killed.desk->program->wait().has_value()) << killed.name;
    killed.running = false;
    start_desk(false);
}

// Takes the journal's new mark lines: each must be a mark some desk confirmed, and only the
// failing desk may have confirmed one that is not on record yet. The marks of `collided`
// follow the journal into the model.
void Soak::follow_journal(const std::vector<std::pair<SoakDesk*, int>>& collided) {
    const std::vector<JournalRow> rows = testing::journal_rows(dir.read("tolvank.log"));
    for (; rows_seen < rows.size(); ++rows_seen) {
        const JournalRow& row = rows[rows_seen];
        if (row[testing::event_name] != "mark") {
            continue;
        }
        const std::pair<std::string, std::string> mark{row[testing::desk_name],
                                                       row[testing::entry_id] + row[testing::mark_after]};
        const auto found = std::find(pending.begin(), pending.end(), mark);
        EXPECT_NE(found, pending.end()) << "journaled, never confirmed: " << row.text;
        if (found != pending.end()) {
            pending.erase(found);
        }
        // Another desk's mark of someone whose mark a failing desk could not write in an earlier
        // round overtakes it: that one is never written after it.
        for (auto other = pending.begin(); other != pending.end();) {
            const bool overtaken_now =
                other->first != mark.first &&
                other->second.substr(0, other->second.size() - 1) == row[testing::entry_id] &&
                std::find(carried_over.begin(), carried_over.end(), *other) != carried_over.end();
            if (overtaken_now) {
                overtaken.push_back(*other);
                other = pending.erase(other);
            } else {
                ++other;
            }
        }
        for (const auto& [desk, person] : collided) {
            if (desk->name == mark.first && id_of(person) == row[testing::entry_id]) {
                model[static_cast<std::size_t>(person - 1)] = row[testing::mark_after].front();
            }
        }
    }
    carried_over = pending;
    for (const std::pair<std::string, std::string>& unjournaled : pending) {
        const auto failing = std::find_if(desks.begin(), desks.end(),
                                          [&](const SoakDesk& d) { return d.name == unjournaled.first && d.failing; });
        EXPECT_NE(failing, desks.end()) << unjournaled.first << " confirmed " << unjournaled.second
                                        << " and it is not on record";
    }
    // Between rounds no desk is marking: the listing is the model's, and once every confirmed
    // mark is on record, the journal's too.
    const std::string listing = dir.read("tolvank.dat");
    const std::string table = testing::class_table(kPeople);
    EXPECT_EQ(listing, testing::listing_of(model, table)) << "the listing against the model";
    if (pending.empty() && !rows.empty() && journal_agreed) {
        const std::string folded = testing::folded_marks(rows, rows.front()[testing::roll_call_identity], kPeople);
        journal_agreed = listing == testing::listing_of(folded, table);
        EXPECT_TRUE(journal_agreed) << "the listing is not the journal's fold, of " << folded << ", at last\n"
                                    << testing::normalized_journal(dir.read("tolvank.log"));
    }
}

void Soak::round() {
    const int action = draws.below(100);
    std::vector<SoakDesk*> desks_now = running(true);
    if (action < 50 || (action >= 90 && desks_now.size() >= kMostDesks)) {
        SoakDesk& d = *desks_now[static_cast<std::size_t>(draws.below(static_cast<int>(desks_now.size())))];
        const int answer = draws.below(10);
        one_desk_marks(d, draws.below(kPeople) + 1, answer < 5 ? '+' : answer < 8 ? '-' : ' ');
    } else if (action < 70) {
        two_desks_collide();
    } else if (action < 80) {
        stop_one_while_another_marks();
    } else if (action < 90) {
        kill_one_and_join_another();
    } else {
        start_desk(false);
    }
}

// Every desk's screen against the journal, after the last desk has quit.
void Soak::check_end() {
    const std::string journal = dir.read("tolvank.log");
    const std::vector<JournalRow> rows = testing::journal_rows(journal);
    const std::vector<std::string> identities = testing::roll_call_identities(rows);
    ASSERT_EQ(identities.size(), 1U) << "one roll call:\n" << testing::normalized_journal(journal);
    std::vector<std::string> started;
    for (const JournalRow& row : rows) {
        EXPECT_EQ(row[testing::roll_call_identity], identities[0]) << row.text;
        EXPECT_EQ(row[testing::roll_call_number], "1") << row.text;
        if (row[testing::event_name] == "new" || row[testing::event_name] == "join") {
            started.push_back(row[testing::desk_name]);
        }
    }
    std::vector<std::string> names;
    for (const SoakDesk& d : desks) {
        names.push_back(d.name);
        EXPECT_EQ(testing::confirmations(d.desk->pty.shown), d.confirmed) << d.name << "'s screen";
        std::vector<std::string> journaled;
        for (const JournalRow& row : rows) {
            if (row[testing::event_name] == "mark" && row[testing::desk_name] == d.name) {
                journaled.push_back(row[testing::entry_id] + row[testing::mark_after]);
            }
        }
        // The failing desk's first mark, overtaken by another desk's before its line could be
        // written again, stays off the record, as that desk said: written after the other's
        // line, it would undo that mark in the record.
        std::vector<std::string> on_record = d.confirmed;
        if (d.failing && !on_record.empty()) {
            on_record.erase(on_record.begin());
        }
        EXPECT_EQ(journaled, on_record) << d.name << "'s marks on record, once each and in order";
    }
    EXPECT_EQ(started, names) << "each desk's start on record";
    EXPECT_EQ(dir.read("tolvank.dat"), testing::listing_of(model, testing::class_table(kPeople))) << "the model";
    testing::check_recorded_roll_call(dir, "c.tbl", testing::class_table(kPeople), identities[0]);
}

TEST_F(Soak, DesksMarkingKilledStoppedAndFailingAgreeWithAModel) {
    // The failing desk's journal write fails, and another desk marks the same person before
    // the failing desk has written its line again.
    const int overtaken_person = draws.below(kPeople) + 1;
    one_desk_marks(desks[1], overtaken_person, '+');
    one_desk_marks(desks[0], overtaken_person, '-');
    for (int r = 2; r < kRounds && !HasFatalFailure(); ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        round();
    }
    for (SoakDesk& d : desks) {
        if (d.running) {
            // A desk whose journal write failed says so at its end, though it wrote the line later.
            EXPECT_EQ(d.desk->quit(), d.failing ? 4 : 1) << d.name << " quits";
            d.running = false;
        }
        if (d.failing) {
            EXPECT_TRUE(d.desk->pty.shows("Mark not on record.(tolvank.log)")) << "the failing desk's write failed";
            EXPECT_TRUE(d.desk->pty.shows("[persons]\nFile can not write.(tolvank.log)\n"));
        }
    }
    EXPECT_GT(covered.collisions, 0);
    EXPECT_GT(covered.stops, 0);
    EXPECT_GT(covered.kills_at_question, 0);
    EXPECT_GT(covered.kills_at_prompt, 0);
    EXPECT_GT(covered.confirmed_again, 0);
    EXPECT_GT(covered.wrong_keys, 0);
    follow_journal({});
    const SoakDesk& failing = desks[1];
    ASSERT_TRUE(failing.failing);
    EXPECT_TRUE(pending.empty()) << "confirmed marks never on record: " << pending.size();
    EXPECT_EQ(overtaken, (std::vector<std::pair<std::string, std::string>>{{failing.name, failing.confirmed.front()}}))
        << "the one mark overtaken before it could be written again is all that is not on record";
    check_end();
}

}  // namespace
}  // namespace tolvank
