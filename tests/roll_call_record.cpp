/*
 * Rebuilds a roll call from its journal and checks that the listing and the program's reports
 * agree with it. The journal's text is first cut into rows, and the other steps work on those
 * rows, passing over the ones not whole. Roll calls are numbered by the order in which their
 * identities first appear, and the marks come from folding a roll call's lines in order.
 * check_recorded_roll_call runs these steps and compares the result with tolvank.dat, --status,
 * --history and --report. It expects a finished roll call, since --status must show no desk.
 */
#include "roll_call_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "core/journal_format.hpp"

namespace tolvank::testing {

namespace {

// `count` and the noun that agrees with it.
std::string counted(std::size_t count, const char* one, const char* more) {
    // Just 1 takes the singular: "1 mark", but "0 marks" and "2 marks".
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

// Empty pieces are kept, so the pieces number one more than the separators: "a\nb\n" gives "a",
// "b" and "". Callers that split lines have to deal with that last empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        // At the last piece end is npos, and the huge length that results is cut by substr to what
        // is left of the text.
        pieces.emplace_back(text.substr(at, end - at));
        if (end == std::string_view::npos) {
            return pieces;
        }
        at = end + 1;
    }
}

bool starts_a_desk(const JournalRow& row) {
    const std::string& event = row[event_name];
    return event == "new" || event == "resume" || event == "join" || event == "restore";
}

// The index of the first whole line of roll call `identity`; nothing when it has none.
std::optional<std::size_t> first_row_of(const std::vector<JournalRow>& rows, const std::string& identity) {
    for (std::size_t at = 0; at < rows.size(); ++at) {
        if (rows[at].whole && rows[at][roll_call_identity] == identity) {
            return at;
        }
    }
    return std::nullopt;
}

// Time and desk of an entry's latest mark line.
struct MarkedBy {
    std::string time;
    std::string desk;
};

// The latest mark line of each entry in roll call `identity` among the first `before` rows,
// those of the roll call it was restored from counted up to its start.
std::map<std::size_t, MarkedBy> latest_marks(const std::vector<JournalRow>& rows, const std::string& identity,
                                             std::size_t before) {
    const std::optional<std::size_t> first = first_row_of(rows, identity);
    std::map<std::size_t, MarkedBy> latest;
    if (!first.has_value()) {
        return latest;
    }
    const JournalRow& start = rows[*first];
    const std::vector<std::string> identities = roll_call_identities(rows);
    // Roll calls are numbered from 1, and strtoul gives 0 for a column without a number, which the
    // test below leaves out.
    const std::size_t from = std::strtoul(start[restored_from].c_str(), nullptr, 10);
    const bool restored = start[event_name] == "restore";
    // A roll call that names itself as its source would recurse without end, so it is excluded.
    // The source is read up to this roll call's first row: marks made there after the restore do
    // not belong to it.
    if (restored && from >= 1 && from <= identities.size() && identities[from - 1] != identity) {
        latest = latest_marks(rows, identities[from - 1], *first);
    }
    // Runs after the inherited marks are in place, so a mark made in this roll call replaces the
    // time and desk taken over for the same entry.
    for (std::size_t at = *first; at < before && at < rows.size(); ++at) {
        const JournalRow& row = rows[at];
        // Lines with "was" also set marks in folded_marks but are passed over here, so time and
        // desk come from "mark" lines alone.
        if (row.whole && row[roll_call_identity] == identity && row[event_name] == "mark") {
            latest[std::strtoul(row[entry_number].c_str(), nullptr, 10)] = {row[at_time], row[desk_name]};
        }
    }
    return latest;
}

// The desks of roll call `identity` in the order of their first lines, as --history names them.
std::string desks_of(const std::vector<JournalRow>& rows, const std::string& identity) {
    // A vector searched for each row keeps the desks in order of first appearance, where a set
    // would sort them.
    std::vector<std::string> desks;
    for (const JournalRow& row : rows) {
        if (row.whole && row[roll_call_identity] == identity &&
            std::find(desks.begin(), desks.end(), row[desk_name]) == desks.end()) {
            desks.push_back(row[desk_name]);
        }
    }
    std::string named;
    for (const std::string& desk : desks) {
        named += (named.empty() ? "" : ", ") + desk;
    }
    return named;
}

// The line --history gives roll call `number`, of `identity`, whose marks are `marks`.
std::string history_line_of(const std::vector<JournalRow>& rows, std::size_t number, const std::string& identity,
                            const std::string& marks) {
    const JournalRow* first = nullptr;
    const JournalRow* last = nullptr;
    for (const JournalRow& row : rows) {
        if (row.whole && row[roll_call_identity] == identity) {
            // Set once and then kept, while last moves on with each matching row; a roll call of a
            // single line has both on the same row.
            first = first == nullptr ? &row : first;
            last = &row;
        }
    }
    if (first == nullptr) {
        return "";
    }
    const auto present = std::count(marks.begin(), marks.end(), '1');
    const std::string restored =
        (*first)[event_name] == "restore" ? "; restored from roll call " + (*first)[restored_from] : "";
    // The marks made are journal lines, not persons: marking someone present and then absent
    // counts as 2 marks made and leaves present at 0.
    return std::to_string(number) + ": " + (*first)[at_time] + " to " + (*last)[at_time] + ", " + (*first)[table_name] +
           ", " + counted(marks.size(), "entry", "entries") + ", " +
           counted(marks_journaled(rows, identity).size(), "mark", "marks") + " made, present " +
           std::to_string(present) + ", absent " + std::to_string(static_cast<long>(marks.size()) - present) +
           "; desks: " + desks_of(rows, identity) + restored + "\n";
}

// Each row of --report after its header, split at its commas (the tests' tables have none in them).
std::vector<std::vector<std::string>> report_rows(const std::string& report) {
    const std::string head = "\xEF\xBB\xBFNo.,ID,Name,Present,Marked at,Desk\r\n";
    EXPECT_TRUE(report.starts_with(head)) << report;
    std::vector<std::vector<std::string>> rows;
    // A report shorter than the header has failed the check above, but that check does not stop
    // the test; the minimum keeps substr from throwing on it.
    for (const std::string& line : split(report.substr(std::min(head.size(), report.size())), '\n')) {
        if (!line.empty()) {
            rows.push_back(split(line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0)), ','));
        }
    }
    return rows;
}

// The expected row is built from the folded marks and the latest mark line of the entry. ID and
// Name are taken from the reported row itself, so the comparison judges the number, the mark, the
// time and the desk.
void check_report(const ScratchDir& dir, const std::string& name, const std::vector<JournalRow>& rows,
                  const std::string& identity, const std::string& marks) {
    const Run report = run_program(dir, {"--report", name}, {});
    EXPECT_EQ(report.status, 0) << report.err;
    const std::vector<std::vector<std::string>> reported = report_rows(report.out);
    // Has to stop here on a difference, because the loop indexes both by the same entry.
    ASSERT_EQ(reported.size(), marks.size()) << report.out;
    const std::map<std::size_t, MarkedBy> latest = latest_marks(rows, identity, rows.size());
    for (std::size_t entry = 0; entry < marks.size(); ++entry) {
        const auto found = latest.find(entry);
        // An entry never marked has empty time and desk columns; one marked and later set absent
        // keeps those of the line that set it absent.
        const MarkedBy marked = found != latest.end() ? found->second : MarkedBy{};
        const std::vector<std::string> wanted{std::to_string(entry),
                                              reported[entry].size() > 1 ? reported[entry][1] : "",
                                              reported[entry].size() > 2 ? reported[entry][2] : "",
                                              std::string(1, marks[entry]),
                                              marked.time,
                                              marked.desk};
        EXPECT_EQ(reported[entry], wanted) << "the report's row of entry " << entry;
    }
}

}  // namespace

// Keeps damaged lines as rows with whole set to false, so that a caller can report their text,
// while the functions that fold or count pass them over.
std::vector<JournalRow> journal_rows(const std::string& journal) {
    std::vector<JournalRow> rows;
    const std::string_view header(kJournalHeader);
    EXPECT_TRUE(journal.empty() || journal.starts_with(header)) << "the journal's header";
    EXPECT_TRUE(journal.empty() || journal.ends_with('\n')) << "the journal ends in a cut line";
    const std::string after = journal.substr(std::min(header.size(), journal.size()));
    const std::vector<std::string> normalized = split(normalized_journal(after), '\n');
    const std::vector<std::string> lines = split(after, '\n');
    // Raw and normalized lines are paired by index, so normalized_journal has to keep one line for
    // each line it gets.
    for (std::size_t at = 0; at < lines.size(); ++at) {
        // Just the empty piece after the final line feed is dropped; an empty line further up
        // stays and becomes a row that is not whole.
        if (at + 1 == lines.size() && lines[at].empty()) {
            break;  // after the last line feed
        }
        JournalRow row{split(lines[at], '\t'), false, lines[at]};
        row.whole = row.columns.size() == column_count && normalized[at].ends_with("\tC");
        rows.push_back(std::move(row));
    }
    return rows;
}

// The place in the result plus 1 is the number that --history shows. Starts for A, B and then a
// join to A give A, B, so A is roll call 1 and the join adds no number.
std::vector<std::string> roll_call_identities(const std::vector<JournalRow>& rows) {
    std::vector<std::string> identities;
    for (const JournalRow& row : rows) {
        const std::string& identity = row[roll_call_identity];
        if (row.whole && starts_a_desk(row) &&
            std::find(identities.begin(), identities.end(), identity) == identities.end()) {
            identities.push_back(identity);
        }
    }
    return identities;
}

// Later lines win over earlier ones, and an entry without a line stays '0'. With 3 entries, "was"
// 0 to 1, "mark" 0 to 0 and "mark" 2 to 1 fold to "001". An entry number beyond the table is
// ignored rather than written past the end.
std::string folded_marks(const std::vector<JournalRow>& rows, const std::string& identity, std::size_t entries) {
    std::string marks(entries, '0');
    for (const JournalRow& row : rows) {
        const bool marking = row[event_name] == "was" || row[event_name] == "mark";
        const std::size_t entry = std::strtoul(row[entry_number].c_str(), nullptr, 10);
        if (row.whole && row[roll_call_identity] == identity && marking && entry < entries) {
            marks[entry] = row[mark_after] == "1" ? '1' : '0';
        }
    }
    return marks;
}

// Gives each mark line as the id followed by the new mark, such as "3A021", in the form
// confirmations uses, so the two lists can be compared.
std::vector<std::string> marks_journaled(const std::vector<JournalRow>& rows, const std::string& identity) {
    std::vector<std::string> marks;
    for (const JournalRow& row : rows) {
        if (row.whole && row[roll_call_identity] == identity && row[event_name] == "mark") {
            marks.push_back(row[entry_id] + row[mark_after]);
        }
    }
    return marks;
}

// Reads the marks back from what a desk showed: "\tPRESENTt: [3A02]-[Bjorn]" becomes "3A021", and
// ABSENT gives a 0 at the end. The odd spelling is what the program prints, and MATCH lines do not
// count.
std::vector<std::string> confirmations(const std::string& shown) {
    std::vector<std::string> found;
    // Kept in a variable because the iterator refers to the expression for as long as it runs.
    const std::regex line(R"(\t(PRESENTt|ABSENT): \[([^\]]*)\])");
    for (std::sregex_iterator it(shown.begin(), shown.end(), line), end; it != end; ++it) {
        found.push_back((*it)[2].str() + ((*it)[1].str() == "ABSENT" ? "0" : "1"));
    }
    return found;
}

void check_recorded_roll_call(const ScratchDir& dir, const std::string& name, std::string_view table,
                              const std::string& identity) {
    const std::string journal = dir.read("tolvank.log");
    const std::vector<JournalRow> rows = journal_rows(journal);
    // The later steps skip rows that are not whole, so a damaged line must be reported here to be
    // noticed.
    for (const JournalRow& row : rows) {
        EXPECT_TRUE(row.whole) << "a line cut, glued or badly checked: " << row.text;
    }
    const std::vector<std::string> identities = roll_call_identities(rows);
    const auto found = std::find(identities.begin(), identities.end(), identity);
    // Stops the test if the identity is missing. Past this point at least one whole row has it,
    // which is why the result of first_row_of can be used below without a test.
    ASSERT_NE(found, identities.end()) << "no roll call " << identity << " in\n" << normalized_journal(journal);
    const std::size_t number = static_cast<std::size_t>(found - identities.begin()) + 1;
    const JournalRow& start = rows[*first_row_of(rows, identity)];
    const std::string marks = folded_marks(rows, identity, std::strtoul(start[entry_count].c_str(), nullptr, 10));
    EXPECT_EQ(dir.read("tolvank.dat"), listing_of(marks, table))
        << "the listing is not the fold of roll call " << number << " of\n"
        << normalized_journal(journal);

    const auto present = std::count(marks.begin(), marks.end(), '1');
    const Run status = run_program(dir, {"--status"}, {});
    EXPECT_EQ(status.out, "\nPresent: " + std::to_string(present) + "[persons]\nAbsent : " +
                              std::to_string(static_cast<long>(marks.size()) - present) + "[persons]\nDesks  : 0\n");

    const Run history = run_program(dir, {"--history"}, {});
    EXPECT_EQ(history.status, 0) << history.err;
    const std::vector<std::string> lines = split(history.out, '\n');
    // The output ends in a line feed, so splitting it gives one empty piece beyond the roll calls'
    // lines.
    EXPECT_EQ(lines.size(), identities.size() + 1) << "a line per roll call:\n" << history.out;
    // The count above may have failed without ending the test, so the index is checked before
    // lines is read; the line feed lost in the split is put back for the comparison.
    if (number < lines.size()) {
        EXPECT_EQ(lines[number - 1] + "\n", history_line_of(rows, number, identity, marks));
    }
    check_report(dir, name, rows, identity, marks);
}

}  // namespace tolvank::testing
