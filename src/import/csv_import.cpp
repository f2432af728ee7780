// The import of a spreadsheet's CSV export: the text decoded, the separator found, the
// rows read by libcsv, the columns chosen, and each row judged before it becomes an entry.
#include "import/csv_import.hpp"

#include <csv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/byte_rules.hpp"
#include "core/header_words.hpp"
#include "core/letter_case.hpp"
#include "core/rules.hpp"
#include "core/table_check.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"
#include "import/text_encoding.hpp"

namespace tolvank {

namespace {

constexpr char kQuote = '"';
// The separators looked for, in the order taken when the rows allow more than one: a tab
// or a semicolon is seldom inside a name, a comma often is.
constexpr std::array<char, 3> kSeparators = {'\t', ';', ','};
// The rows that the separator is judged from.
constexpr std::size_t kSampleRows = 100;
template <typename... Args>
std::string text_of(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

void add(std::vector<ImportFinding>& findings, std::size_t row, Severity severity, std::string text) {
    findings.push_back({row, severity, std::move(text)});
}

bool holds_error(const std::vector<ImportFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const ImportFinding& finding) { return finding.severity == Severity::error; });
}

// A cell as a field of the table: without the whitespace around it, each run of
// whitespace inside it one _, and without the zero-width U+FEFF that joined files leave
// (the roll call would take one at the start of the table for a byte order mark).
std::string joined_words(std::string_view cell) {
    std::string field;
    bool gap = false;
    for (std::size_t at = 0; at < cell.size(); ++at) {
        const char c = cell[at];
        if (cell.substr(at).starts_with(kUtf8ByteOrderMark)) {
            at += kUtf8ByteOrderMark.size() - 1;
            continue;
        }
        if (is_table_space(c)) {
            gap = !field.empty();
            continue;
        }
        if (gap) {
            field += '_';
            gap = false;
        }
        field += c;
    }
    return field;
}

bool is_blank(std::string_view cell) {
    return std::all_of(cell.begin(), cell.end(), is_table_space);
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

// A row of the export as libcsv read it: its cells unquoted, with what they hold.
struct CsvRow {
    std::size_t number = 0;  // from 1, empty rows counted
    std::vector<std::string> cells;
};

// The export's rows, up to the end or to the row whose quoting breaks (`broken_row`, 0
// for none): libcsv reads nothing after it.
struct CsvRows {
    std::vector<CsvRow> rows;
    std::size_t broken_row = 0;
    bool never_closes = false;  // broken by a double quote that the export never closes
};

struct RowReader {
    CsvRows* read = nullptr;
    std::vector<std::string> cells;
};

void take_cell(void* cell, std::size_t size, void* data) {
    auto& reader = *static_cast<RowReader*>(data);
    reader.cells.push_back(cell == nullptr ? std::string() : std::string(static_cast<const char*>(cell), size));
}

void take_row_end(int /*ending*/, void* data) {
    auto& reader = *static_cast<RowReader*>(data);
    reader.read->rows.push_back({reader.read->rows.size() + 1, std::move(reader.cells)});
    reader.cells.clear();
}

// The text with every line end a LF, so that libcsv, told to report every line end
// outside a cell, gives one row for each: a CR LF and a CR alone are one row end each.
std::string with_lf_line_ends(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            lines += text[at];
        } else if (at + 1 == text.size() || text[at + 1] != '\n') {
            lines += '\n';
        }
    }
    return lines;
}

// The rows of `text`, quoted as RFC 4180 has it: a cell in double quotes may hold the
// separator, line breaks and doubled double quotes. Strictly, so that a stray quote is
// found rather than guessed at.
CsvRows read_rows(std::string_view text, char separator) {
    const std::string lines = with_lf_line_ends(text);
    CsvRows read;
    RowReader reader{&read, {}};
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        throw std::bad_alloc();
    }
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    const std::size_t parsed = csv_parse(&parser, lines.data(), lines.size(), take_cell, take_row_end, &reader);
    const int error = csv_error(&parser);
    if (parsed == lines.size() && csv_fini(&parser, take_cell, take_row_end, &reader) != 0) {
        read.never_closes = true;
    }
    csv_free(&parser);
    if (parsed < lines.size() && error != CSV_EPARSE) {
        throw std::bad_alloc();
    }
    if (parsed < lines.size() || read.never_closes) {
        read.broken_row = read.rows.size() + 1;
    }
    return read;
}

std::string_view cell_of(const CsvRow& row, std::size_t column) {
    return column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view();
}

bool is_blank_row(const CsvRow& row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) { return is_blank(cell); });
}

bool holds_digit(std::string_view cell) {
    return std::any_of(cell.begin(), cell.end(), is_digit);
}

// The same heading, spacing and letter case aside.
bool same_heading(std::string_view typed, std::string_view cell) {
    return heading_key(typed) == heading_key(cell);
}

// A column as typed: its number from 1 when it is all digits.
std::optional<std::size_t> column_number(std::string_view typed) {
    if (typed.empty() || !std::all_of(typed.begin(), typed.end(), is_digit)) {
        return std::nullopt;
    }
    std::size_t number = 0;
    if (std::from_chars(typed.data(), typed.data() + typed.size(), number).ec != std::errc()) {
        number = SIZE_MAX;  // too many digits: past every row
    }
    return number;
}

// A header when a column is chosen by its heading, else when the first row's ID holds
// no digit and either a header's word stands in its ID or name, or every other ID holds
// a digit.
bool looks_like_header(const std::vector<CsvRow>& rows, std::size_t first, std::size_t id_column,
                       std::size_t name_column) {
    const std::string_view id = cell_of(rows[first], id_column);
    if (holds_digit(id)) {
        return false;
    }
    if (holds_header_word(id) || holds_header_word(cell_of(rows[first], name_column))) {
        return true;
    }
    bool others = false;
    for (std::size_t i = first + 1; i < rows.size(); ++i) {
        const std::string_view other = cell_of(rows[i], id_column);
        if (!is_blank(other) && !holds_digit(other)) {
            return false;
        }
        others = others || !is_blank(other);
    }
    return others;
}

// How the rows are read: the ID's column and the name's, from 0, the row of headings if
// any, and the cells a row may have.
struct Layout {
    std::vector<std::size_t> columns;
    std::optional<std::size_t> header;  // an index into the rows
    std::size_t cells = 0;              // the header's cells, or those of most rows
};

// The cells that most rows that are not empty have.
std::size_t usual_cells(const std::vector<CsvRow>& rows) {
    std::map<std::size_t, std::size_t> rows_of;
    for (const CsvRow& row : rows) {
        rows_of[row.cells.size()] += is_blank_row(row) ? 0 : 1;
    }
    const auto most = std::max_element(rows_of.begin(), rows_of.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == rows_of.end() ? 0 : most->first;
}

// The columns as typed (the first two when none are), each a number or a heading of the
// first row that is not empty; nothing after an error about them.
std::optional<Layout> layout_of(const std::vector<CsvRow>& rows, std::size_t first, std::span<const char* const> typed,
                                std::vector<ImportFinding>& findings) {
    constexpr std::array<const char*, 2> kFirstTwo = {"1", "2"};
    const std::span<const char* const> words = typed.empty() ? std::span<const char* const>(kFirstTwo) : typed;
    std::size_t widest = 0;
    for (const CsvRow& row : rows) {
        widest = std::max(widest, row.cells.size());
    }
    Layout layout;
    bool by_heading = false;
    const std::size_t errors = findings.size();
    for (const std::string_view word : words) {
        const std::vector<std::string>& headings = rows[first].cells;
        const auto heading = std::find_if(headings.begin(), headings.end(),
                                          [&](const std::string& cell) { return same_heading(word, cell); });
        if (const std::optional<std::size_t> number = column_number(word)) {
            if (*number == 0 || *number > widest) {
                add(findings, 0, Severity::error,
                    text_of(text::kImportNoColumnNumber, std::string(word).c_str(), widest));
            }
            layout.columns.push_back(*number - 1);
        } else if (heading == headings.end()) {
            add(findings, rows[first].number, Severity::error, text_of(text::kImportNoColumn, visible(word).c_str()));
        } else {
            layout.columns.push_back(static_cast<std::size_t>(heading - headings.begin()));
            by_heading = true;
        }
    }
    if (findings.size() > errors) {
        return std::nullopt;
    }
    if (by_heading || looks_like_header(rows, first, layout.columns[0], layout.columns[1])) {
        layout.header = first;
    }
    layout.cells = layout.header ? rows[first].cells.size() : usual_cells(rows);
    return layout;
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
    for (const std::string& cell : row.cells) {
        if (cell.find('\n') != std::string::npos && cell.find(separator) != std::string::npos) {
            add(findings, row.number, Severity::warning,
                text_of(text::kImportManyLines, visible(joined_words(cell)).c_str()));
        }
    }
}

// Everything wrong with a row that is not empty; an entry of it when nothing is.
void take_row(const CsvRow& row, const Layout& layout, Draft& draft, std::vector<ImportFinding>& findings) {
    bool wrong = false;
    const auto error = [&](std::string text) {
        add(findings, row.number, Severity::error, std::move(text));
        wrong = true;
    };
    if (row.cells.size() > layout.cells) {
        error(text_of(text::kImportMoreCells, row.cells.size(),
                      layout.header ? text::kImportTheHeader : text::kImportMostRows, layout.cells));
    }
    Person person{joined_words(cell_of(row, layout.columns[0])), name_of_row(row, layout), row.number};
    if (person.id.empty() && person.name.empty()) {
        error(text::kImportNoIdNoName);
    } else if (person.id.empty()) {
        error(text_of(text::kImportNoId, visible(person.name).c_str()));
    } else if (person.name.empty()) {
        error(text_of(text::kImportNoName, visible(person.id).c_str()));
    }
    const std::string fields = person.id + person.name;
    if (fields.find('\0') != std::string::npos) {
        error(text::kImportZeroByte);
    }
    if (fields.find(kCtrlZ) != std::string::npos) {
        error(text::kImportCtrlZ);
    }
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

// The entries of the rows, every row judged; the table when nothing stops it.
void make_entries(const CsvRows& read, std::span<const char* const> typed, Import& result) {
    std::vector<ImportFinding>& findings = result.findings;
    if (read.broken_row != 0) {
        add(findings, read.broken_row, Severity::error,
            read.never_closes ? text::kImportOpenQuote : text::kImportStrayQuote);
    }
    const std::vector<CsvRow>& rows = read.rows;
    const auto filled = [](const CsvRow& row) { return !is_blank_row(row); };
    const auto first = static_cast<std::size_t>(std::find_if(rows.begin(), rows.end(), filled) - rows.begin());
    const auto end = static_cast<std::size_t>(rows.rend() - std::find_if(rows.rbegin(), rows.rend(), filled));
    if (first == rows.size()) {
        add(findings, 0, Severity::error, text::kImportNoPeople);
        return;
    }
    const std::optional<Layout> layout = layout_of(rows, first, typed, findings);
    if (!layout) {
        return;
    }
    result.header = layout->header.has_value();
    for (const std::size_t column : layout->columns) {
        if (result.header) {
            result.headings.emplace_back(cell_of(rows[first], column));
        }
    }
    Draft draft;
    for (std::size_t i = 0; i < end; ++i) {
        warn_of_long_cells(rows[i], result.separator, findings);
        if (is_blank_row(rows[i])) {
            add(findings, rows[i].number, Severity::warning, text::kImportEmptyRow);
        } else if (i != layout->header) {
            take_row(rows[i], *layout, draft, findings);
        }
    }
    if (draft.people.empty() && !holds_error(findings)) {
        add(findings, 0, Severity::error, text::kImportNoPeople);
    }
    if (!draft.too_many) {
        warn_of_roll_call(draft.people, findings);
    }
    result.entries = draft.people.size();
    for (const Person& person : draft.people) {
        result.table.append(person.id).append(1, '\t').append(person.name).append(1, '\n');
    }
}

void add_decoding_findings(const DecodedExport& decoded, std::string_view bytes, std::vector<ImportFinding>& findings) {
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

Import import_export(std::string_view bytes, std::span<const char* const> columns) {
    Import result;
    if (bytes.size() > kMaxExportBytes) {
        add(result.findings, 0, Severity::error, text_of(text::kImportTooBig, kMaxExportBytes, kMaxEntries));
        result.refused = true;
        return result;
    }
    const DecodedExport decoded = decode_export(bytes);
    add_decoding_findings(decoded, bytes, result.findings);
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
        make_entries(read_rows(decoded.text, result.separator), columns, result);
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
