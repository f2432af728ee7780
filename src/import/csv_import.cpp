// The import of a spreadsheet's CSV export: the text decoded, the separator found, the
// rows read (export_rows) and the header row found (header_row), and each row judged
// before it becomes an entry.
#include "import/csv_import.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/byte_rules.hpp"
#include "core/rules.hpp"
#include "core/table_check.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"
#include "import/export_rows.hpp"
#include "import/finding_text.hpp"
#include "import/header_row.hpp"
#include "import/text_encoding.hpp"

namespace tolvank {

namespace {

constexpr char kQuote = '"';
// The separators looked for, in the order taken when the rows allow more than one: a tab
// or a semicolon is seldom inside a name, a comma often is.
constexpr std::array<char, 3> kSeparators = {'\t', ';', ','};
// The rows that the separator is judged from.
constexpr std::size_t kSampleRows = 100;
bool holds_error(const std::vector<ImportFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const ImportFinding& finding) { return finding.severity == Severity::error; });
}

// The row, counted from 1, in which `text` ends: one more than the line ends outside
// double quotes before its end, a CR LF counting once.
std::size_t row_at_end(std::string_view text) {
    std::size_t row = 1;
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == kQuote) {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))) {
            ++row;
        }
    }
    return row;
}

// How one separator fares on the first rows: found the same number of times on every
// row, on how many rows at all, and its fewest on a row.
struct SeparatorFit {
    bool even = true;
    std::size_t rows = 0;
    std::size_t fewest = 0;
};

// The separators outside double quotes on each of the first rows that hold anything, one
// list per candidate.
std::array<std::vector<std::size_t>, kSeparators.size()> separator_counts(std::string_view text) {
    std::array<std::vector<std::size_t>, kSeparators.size()> counts;
    std::array<std::size_t, kSeparators.size()> row{};
    bool quoted = false;
    bool filled = false;
    const auto end_row = [&] {
        for (std::size_t i = 0; filled && i < kSeparators.size(); ++i) {
            counts[i].push_back(row[i]);
        }
        row = {};
        filled = false;
    };
    for (std::size_t at = 0; at < text.size() && counts[0].size() < kSampleRows; ++at) {
        const char c = text[at];
        quoted = c == kQuote ? !quoted : quoted;
        if (!quoted && (c == '\n' || c == '\r')) {
            end_row();
            continue;
        }
        filled = filled || !is_table_space(c);
        for (std::size_t i = 0; !quoted && i < kSeparators.size(); ++i) {
            row[i] += c == kSeparators[i] ? 1 : 0;
        }
    }
    end_row();
    return counts;
}

SeparatorFit fit_of(const std::vector<std::size_t>& counts) {
    SeparatorFit fit;
    fit.fewest = counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
    for (const std::size_t count : counts) {
        fit.even = fit.even && count == counts.front() && count > 0;
        fit.rows += count > 0 ? 1 : 0;
    }
    return fit;
}

// The separator that splits the first rows most evenly; 0 when none of them occurs.
char find_separator(std::string_view text) {
    const auto counts = separator_counts(text);
    char best = 0;
    std::tuple<bool, std::size_t, std::size_t> best_fit{false, 0, 0};
    for (std::size_t i = 0; i < kSeparators.size(); ++i) {
        const SeparatorFit fit = fit_of(counts[i]);
        const std::tuple<bool, std::size_t, std::size_t> this_fit{fit.even, fit.rows, fit.fewest};
        if (fit.rows > 0 && (best == 0 || this_fit > best_fit)) {
            best = kSeparators[i];
            best_fit = this_fit;
        }
    }
    return best;
}

struct Person {
    std::string id;
    std::string name;
    std::size_t row = 0;
};

// The entries so far, and each ID's row.
struct Draft {
    std::vector<Person> people;
    std::unordered_map<std::string, std::size_t> rows_of_ids;
    bool too_many = false;
};

// A row's name: the words of its name cells, joined with _.
std::string name_of_row(const CsvRow& row, const Layout& layout) {
    std::string name;
    for (std::size_t i = 1; i < layout.columns.size(); ++i) {
        const std::string part = joined_words(cell_of(row, layout.columns[i]));
        if (!part.empty() && !name.empty()) {
            name += '_';
        }
        name += part;
    }
    return name;
}

// A cell that a stray double quote may have stretched over the rows after it.
void warn_of_long_cells(const CsvRow& row, char separator, std::vector<ImportFinding>& findings) {
    for (std::size_t i = 0; i < row.filled.size(); ++i) {
        const std::string_view cell = filled_text(row, i);
        if (cell.find('\n') != std::string::npos && cell.find(separator) != std::string::npos) {
            add(findings, row.number, Severity::warning,
                text_of(text::kImportManyLines, visible(joined_words(cell)).c_str()));
        }
    }
}

// What is said of a row left out as a title: the words of its first filled cell, and
// the header row's number when one is under it (0 for none).
void add_title(const CsvRow& row, std::size_t header_row, std::vector<ImportFinding>& findings) {
    std::size_t shown = 0;
    while (shown + 1 < row.filled.size() && is_blank(filled_text(row, shown))) {
        ++shown;
    }
    const std::string words = visible(joined_words(filled_text(row, shown)));
    if (header_row != 0) {
        add(findings, row.number, Severity::note, text_of(text::kImportAboveHeader, words.c_str(), header_row));
    } else {
        add(findings, row.number, Severity::warning, text_of(text::kImportTitle, words.c_str()));
    }
}

bool is_number(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), is_digit);
}

// What the bytes of a row's ID and name would do to the table: a zero byte or a Ctrl-Z
// would cut it and a line longer than the loader takes would make it abnormal (errors,
// and then true); a control character would reach a terminal as it is (a warning).
bool judge_fields(const Person& person, std::vector<ImportFinding>& findings) {
    const std::size_t errors = findings.size();
    const std::string fields = person.id + person.name;
    if (fields.find('\0') != std::string::npos) {
        add(findings, person.row, Severity::error, text::kImportZeroByte);
    }
    if (fields.find(kCtrlZ) != std::string::npos) {
        add(findings, person.row, Severity::error, text::kImportCtrlZ);
    }
    const std::size_t line = person.id.size() + 1 + person.name.size();
    if (line > kLongestLine) {
        add(findings, person.row, Severity::error, text_of(text::kImportLongLine, line, kLongestLine));
    }
    const std::string_view shown = person.name.empty() || holds_control(person.id) ? person.id : person.name;
    if (findings.size() == errors && holds_control(fields)) {
        add(findings, person.row, Severity::warning, text_of(text::kImportControl, visible(shown).c_str()));
    }
    return findings.size() > errors && findings.back().severity == Severity::error;
}

// Everything wrong with a row that is not empty; an entry of it when nothing is.
void take_row(const CsvRow& row, const Layout& layout, Draft& draft, std::vector<ImportFinding>& findings) {
    bool wrong = false;
    const auto error = [&](std::string text) {
        add(findings, row.number, Severity::error, std::move(text));
        wrong = true;
    };
    if (row.width > layout.cells) {
        error(text_of(text::kImportMoreCells, row.width, layout.header ? text::kImportTheHeader : text::kImportMostRows,
                      layout.cells));
    }
    Person person{joined_words(cell_of(row, layout.columns[0])), name_of_row(row, layout), row.number};
    if (is_number(person.id) && person.id.size() < layout.pad_to) {
        person.id.insert(0, layout.pad_to - person.id.size(), '0');
    }
    if (person.id.empty() && person.name.empty()) {
        error(text::kImportNoIdNoName);
    } else if (person.id.empty()) {
        error(text_of(text::kImportNoId, visible(person.name).c_str()));
    } else if (person.name.empty()) {
        error(text_of(text::kImportNoName, visible(person.id).c_str()));
    }
    wrong = judge_fields(person, findings) || wrong;
    if (!person.id.empty()) {
        const auto [earlier, fresh] = draft.rows_of_ids.try_emplace(person.id, row.number);
        if (!fresh) {
            error(text_of(text::kImportSameId, visible(person.id).c_str(), earlier->second));
        }
    }
    if (!wrong && draft.people.size() == kMaxEntries && !draft.too_many) {
        error(text_of(text::kImportTooMany, kMaxEntries + 1, kMaxEntries));
        draft.too_many = true;
    }
    if (!wrong && !draft.too_many) {
        draft.people.push_back(std::move(person));
    }
}

// What the roll call would meet on the table: the entries that can never be marked, and
// the IDs whose question opens before they are typed in full.
void warn_of_roll_call(const std::vector<Person>& people, std::vector<ImportFinding>& findings) {
    if (people.empty()) {
        return;
    }
    std::vector<std::string_view> ids;
    ids.reserve(people.size());
    for (const Person& person : people) {
        ids.emplace_back(person.id);
    }
    constexpr UnmarkableTexts kTexts{text::kImportNeverFound, text::kImportAlwaysWith, text::kImportNeverAlone};
    const Reachability found = reachability(ids);
    for (const Unmarkable& entry : found.unmarkable) {
        const Person& person = people[entry.entry];
        const Person* const other = entry.witness ? &people[*entry.witness] : nullptr;
        add(findings, person.row, Severity::warning,
            unmarkable_text(kTexts, entry, visible(person.id), other != nullptr ? visible(other->id) : std::string(),
                            other != nullptr ? other->row : 0));
    }
    for (const EarlyQuestion& early : found.early) {
        const Person& person = people[early.entry];
        add(findings, person.row, Severity::warning,
            text_of(text::kImportEarlyQuestion, visible(person.id).c_str(),
                    visible(std::string_view(person.id).substr(0, early.opens_at)).c_str(), early.answer + 1,
                    person.id[early.answer]));
    }
}

// True when row `i` is one that a person is taken from: not empty, no title and not the
// header row.
bool holds_person(const std::vector<CsvRow>& rows, std::size_t i, const Layout& layout) {
    return !is_blank_row(rows[i]) && i != layout.header &&
           std::find(layout.titles.begin(), layout.titles.end(), i) == layout.titles.end();
}

// The length of the longest ID of digits alone among the first `end` rows.
std::size_t longest_number(const std::vector<CsvRow>& rows, std::size_t end, const Layout& layout) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const std::string id = joined_words(cell_of(rows[i], layout.columns[0]));
        if (holds_person(rows, i, layout) && is_number(id)) {
            longest = std::max(longest, id.size());
        }
    }
    return longest;
}

// An ID as a spreadsheet shows a long number that it took for one: a digit, maybe a
// decimal point or comma and more digits, E and a signed exponent (4.0001234E+018).
bool is_scientific(std::string_view id) {
    std::size_t at = 0;
    const auto skip_digits = [&] {
        const std::size_t from = at;
        while (at < id.size() && is_digit(id[at])) {
            ++at;
        }
        return at - from;
    };
    if (skip_digits() != 1) {
        return false;
    }
    if (at < id.size() && (id[at] == '.' || id[at] == ',')) {
        ++at;
        if (skip_digits() == 0) {
            return false;
        }
    }
    if (id.size() - at < 3 || fold_case(id[at]) != 'E' || (id[at + 1] != '+' && id[at + 1] != '-')) {
        return false;
    }
    at += 2;
    const std::size_t exponent = skip_digits();
    return exponent >= 1 && exponent <= 3 && at == id.size();
}

// One error for every ID in scientific notation, on the first one's row, in place of
// the many "same ID" errors their rounding makes; true when there are any.
bool add_scientific_finding(const std::vector<CsvRow>& rows, std::size_t end, const Layout& layout,
                            std::vector<ImportFinding>& findings) {
    std::size_t count = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (holds_person(rows, i, layout) && is_scientific(joined_words(cell_of(rows[i], layout.columns[0])))) {
            first = count++ == 0 ? i : first;
        }
    }
    if (count > 0) {
        add(findings, rows[first].number, Severity::error,
            text_of(text::kImportScientific, count,
                    visible(joined_words(cell_of(rows[first], layout.columns[0]))).c_str()));
    }
    return count > 0;
}

// A field with a ? where a letter stood: beside a letter or another ?, as an export
// leaves the letters that its character set cannot hold (Bj?rn, ????).
bool lost_letters(std::string_view field) {
    const auto letterlike = [&](std::size_t at) {
        const auto byte = static_cast<unsigned char>(field[at]);
        return byte == '?' || byte >= 0x80 || (fold_case(field[at]) >= 'A' && fold_case(field[at]) <= 'Z');
    };
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '?' && ((at > 0 && letterlike(at - 1)) || (at + 1 < field.size() && letterlike(at + 1)))) {
            return true;
        }
    }
    return false;
}

// One warning for the people whose names or IDs lost letters, on the first one's row.
void warn_of_lost_letters(const std::vector<Person>& people, std::vector<ImportFinding>& findings) {
    const auto lost = [](const Person& person) { return lost_letters(person.name) || lost_letters(person.id); };
    const auto first = std::find_if(people.begin(), people.end(), lost);
    if (first != people.end()) {
        add(findings, first->row, Severity::warning,
            text_of(text::kImportLostLetters,
                    static_cast<std::size_t>(std::count_if(people.begin(), people.end(), lost)),
                    visible(lost_letters(first->name) ? first->name : first->id).c_str()));
    }
}

// The entries of the rows, every row judged; the table when nothing stops it.
void make_entries(const CsvRows& read, std::span<const char* const> typed, ImportChoices choices, bool single_byte,
                  Import& result) {
    std::vector<ImportFinding>& findings = result.findings;
    if (read.broken_row != 0) {
        add(findings, read.broken_row, Severity::error,
            read.never_closes ? text::kImportOpenQuote : text::kImportStrayQuote);
    }
    if (read.dropped_row != 0) {
        add(findings, read.dropped_row, Severity::error, text_of(text::kImportTooManyRows, kRowsKept, kMaxEntries));
    }
    const std::vector<CsvRow>& rows = read.rows;
    const auto filled = [](const CsvRow& row) { return !is_blank_row(row); };
    const auto first = static_cast<std::size_t>(std::find_if(rows.begin(), rows.end(), filled) - rows.begin());
    const auto end = static_cast<std::size_t>(rows.rend() - std::find_if(rows.rbegin(), rows.rend(), filled));
    if (first == rows.size()) {
        add(findings, 0, Severity::error, text::kImportNoPeople);
        return;
    }
    std::optional<Layout> layout = layout_of(rows, first, typed, findings);
    if (!layout) {
        return;
    }
    layout->pad_to = choices.pad_ids ? longest_number(rows, end, *layout) : 0;
    const bool scientific = add_scientific_finding(rows, end, *layout, findings);
    result.header = layout->header.has_value();
    for (const std::size_t column : layout->columns) {
        if (result.header) {
            result.headings.emplace_back(cell_of(rows[*layout->header], column));
        }
    }
    Draft draft;
    for (std::size_t i = 0; i < end; ++i) {
        warn_of_long_cells(rows[i], result.separator, findings);
        if (is_blank_row(rows[i])) {
            add(findings, rows[i].number, Severity::warning, text::kImportEmptyRow);
        } else if (holds_person(rows, i, *layout)) {
            if (!scientific || !is_scientific(joined_words(cell_of(rows[i], layout->columns[0])))) {
                take_row(rows[i], *layout, draft, findings);
            }
        } else if (i != layout->header) {
            add_title(rows[i], layout->header ? rows[*layout->header].number : 0, findings);
        }
    }
    if (draft.people.empty() && !holds_error(findings)) {
        add(findings, 0, Severity::error, text::kImportNoPeople);
    }
    if (!draft.too_many) {
        warn_of_roll_call(draft.people, findings);
    }
    if (single_byte) {
        warn_of_lost_letters(draft.people, findings);
    }
    result.entries = draft.people.size();
    for (const Person& person : draft.people) {
        result.table.append(person.id).append(1, '\t').append(person.name).append(1, '\n');
    }
}

// `word` as the shell reads it back: as it is when it holds only letters, digits and
// ./_-+,:@%=, else in single quotes, each one inside it closed, escaped and opened again.
std::string shell_word(std::string_view word) {
    const auto plain = [](char c) {
        const char upper = fold_case(c);
        return (upper >= 'A' && upper <= 'Z') || is_digit(c) ||
               std::string_view("./_-+,:@%=").find(c) != std::string_view::npos;
    };
    if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void add_decoding_findings(const DecodedExport& decoded, std::string_view bytes, std::vector<ImportFinding>& findings) {
    if (decoded.unmarked) {
        add(findings, 0, Severity::note,
            text_of(text::kImportUtf16Unmarked,
                    decoded.encoding == Encoding::utf16le ? text::kImportLittleEndian : text::kImportBigEndian));
    }
    if (decoded.encoding == Encoding::windows1252) {
        add(findings, row_at_end(bytes.substr(0, decoded.first_foreign)), Severity::note,
            text_of(text::kImportWindows1252,
                    static_cast<unsigned>(static_cast<unsigned char>(bytes[decoded.first_foreign]))));
    }
    const std::size_t row = row_at_end(decoded.text);
    switch (decoded.problem) {
        case Undecodable::none: break;
        case Undecodable::odd_length: add(findings, row, Severity::error, text::kImportOddLength); break;
        case Undecodable::not_utf16: add(findings, row, Severity::error, text::kImportNotUtf16); break;
        case Undecodable::not_utf8:
            add(findings, row, Severity::error, text_of(text::kImportNotUtf8, static_cast<unsigned>(decoded.byte)));
            break;
        case Undecodable::not_windows1252:
            add(findings, row, Severity::error,
                text_of(text::kImportNotWindows1252, static_cast<unsigned>(decoded.byte)));
            break;
        case Undecodable::no_converter:
            add(findings, 0, Severity::error, text_of(text::kImportNoConverter, charset_name(decoded.encoding)));
            break;
    }
}

}  // namespace

Import import_export(std::string_view bytes, std::span<const char* const> columns, ImportChoices choices) {
    Import result;
    if (bytes.size() > kMaxExportBytes) {
        add(result.findings, 0, Severity::error, text_of(text::kImportTooBig, kMaxExportBytes, kMaxEntries));
        result.refused = true;
        return result;
    }
    if (const Workbook workbook = workbook_of(bytes); workbook != Workbook::none) {
        add(result.findings, 0, Severity::error,
            text_of(
                text::kImportWorkbook, workbook == Workbook::zip ? text::kImportZipWorkbook : text::kImportOleWorkbook,
                choices.export_name == "-" ? text::kImportWorkbookOnInput : shell_word(choices.export_name).c_str()));
        result.refused = true;
        return result;
    }
    const DecodedExport decoded = decode_export(bytes);
    add_decoding_findings(decoded, bytes, result.findings);
    // Letters lost to ? are told where the export's character set holds one byte a
    // letter: Windows-1252, or ASCII alone, which is all a lossy export may hold.
    const bool single_byte = decoded.encoding == Encoding::windows1252 ||
                             (decoded.encoding == Encoding::utf8 && std::all_of(bytes.begin(), bytes.end(), [](char c) {
                                  return static_cast<unsigned char>(c) < 0x80;
                              }));
    if (is_blank(decoded.text)) {
        if (decoded.problem == Undecodable::none) {
            add(result.findings, 0, Severity::error, text::kImportEmpty);
        }
    } else if ((result.separator = find_separator(decoded.text)) == 0) {
        // What could be read of an export cut short may hold no separator yet.
        if (decoded.problem == Undecodable::none) {
            add(result.findings, 0, Severity::error, text::kImportOneColumn);
        }
    } else {
        make_entries(read_rows(decoded.text, result.separator), columns, choices, single_byte, result);
    }
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [](const ImportFinding& a, const ImportFinding& b) { return a.row < b.row; });
    result.refused = holds_error(result.findings);
    if (result.refused) {
        result.table.clear();
        result.entries = 0;
    }
    return result;
}

}  // namespace tolvank
