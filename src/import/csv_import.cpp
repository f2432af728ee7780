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

// A cell of a row that is not empty: its column, from 0, and where its bytes end in
// the row's text.
struct FilledCell {
    std::uint32_t column = 0;
    std::uint32_t end = 0;
};

// A row of the export as libcsv read it: its cells unquoted. Only the cells that are not
// empty are kept, one after another in one text, so that a row of many empty cells
// takes no memory for them. Invariants: `filled` is in the order of the columns, each
// below `width` and kColumnsKept; filled[i]'s bytes run in `text` from the end of the one before it (0
// for the first) to its `end`, and are never none. An export holds at most
// kMaxExportBytes, so every column and offset fits in 32 bits.
struct CsvRow {
    std::size_t number = 0;  // from 1, empty rows counted
    std::size_t width = 0;   // its cells, the empty ones too
    std::string text;
    std::vector<FilledCell> filled;
    bool filled_past = false;  // a cell past kColumnsKept holds more than whitespace
};

// The bytes of the row's `index`-th filled cell.
std::string_view filled_text(const CsvRow& row, std::size_t index) {
    const std::size_t start = index == 0 ? 0 : row.filled[index - 1].end;
    return std::string_view(row.text).substr(start, row.filled[index].end - start);
}

bool is_blank_row(const CsvRow& row) {
    if (row.filled_past) {
        return false;
    }
    for (std::size_t i = 0; i < row.filled.size(); ++i) {
        if (!is_blank(filled_text(row, i))) {
            return false;
        }
    }
    return true;
}

// The export's rows, up to the end or to the row whose quoting breaks (`broken_row`, 0
// for none): libcsv reads nothing after it.
// Rows past kRowsKept are read but not kept, and the first of them that is not empty is
// `dropped_row`.
struct CsvRows {
    std::vector<CsvRow> rows;
    std::size_t seen = 0;  // the rows read, kept or not
    std::size_t broken_row = 0;
    std::size_t dropped_row = 0;
    bool never_closes = false;  // broken by a double quote that the export never closes
};

// The first rows that are not empty, where a header row and the titles above it are
// looked for.
constexpr std::size_t kHeaderSearchRows = 10;
// The rows kept: those of a table of the most people, each with an empty row after it,
// under as many titles as are looked for. An export of more holds more than a table can.
constexpr std::size_t kRowsKept = 2 * kMaxEntries + kHeaderSearchRows;

struct RowReader {
    CsvRows* read = nullptr;
    CsvRow row;
};

// The columns of a row that are kept: as many as a spreadsheet has (LibreOffice's and
// Excel's 16384), so that a row of millions of cells takes no more memory than one of
// the widest sheet. Those after them are counted in the row's width, and read as empty.
constexpr std::size_t kColumnsKept = 16384;

void take_cell(void* cell, std::size_t size, void* data) {
    CsvRow& row = static_cast<RowReader*>(data)->row;
    if (cell != nullptr && size > 0 && row.width < kColumnsKept) {
        row.text.append(static_cast<const char*>(cell), size);
        row.filled.push_back({static_cast<std::uint32_t>(row.width), static_cast<std::uint32_t>(row.text.size())});
    } else if (cell != nullptr && !is_blank(std::string_view(static_cast<const char*>(cell), size))) {
        row.filled_past = true;
    }
    ++row.width;
}

void take_row_end(int /*ending*/, void* data) {
    auto& reader = *static_cast<RowReader*>(data);
    CsvRows& read = *reader.read;
    reader.row.number = ++read.seen;
    if (read.seen <= kRowsKept) {
        read.rows.push_back(std::move(reader.row));
    } else if (read.dropped_row == 0 && !is_blank_row(reader.row)) {
        read.dropped_row = read.seen;
    }
    reader.row = CsvRow();
}

// The next piece of `text` from `at` with every line end a LF, so that libcsv, told to
// report every line end outside a cell, gives one row for each: a CR LF and a CR alone
// are one row end each. Pieces keep the copy small beside the export.
constexpr std::size_t kPiece = std::size_t{64} << 10;

std::size_t next_piece(std::string_view text, std::size_t at, std::string& piece) {
    piece.clear();
    for (; at < text.size() && piece.size() < kPiece; ++at) {
        if (text[at] != '\r') {
            piece += text[at];
        } else if (at + 1 == text.size() || text[at + 1] != '\n') {
            piece += '\n';
        }
    }
    return at;
}

// The rows of `text`, quoted as RFC 4180 has it: a cell in double quotes may hold the
// separator, line breaks and doubled double quotes. Strictly, so that a stray quote is
// found rather than guessed at.
CsvRows read_rows(std::string_view text, char separator) {
    CsvRows read;
    RowReader reader{&read, {}};
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        throw std::bad_alloc();
    }
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    // libcsv grows its buffer of a cell by this much at a time: by its default 128 bytes,
    // a cell of megabytes would be copied over and over where realloc cannot grow in place.
    csv_set_blk_size(&parser, kPiece);
    std::string piece;
    int error = 0;
    bool whole = true;
    for (std::size_t at = 0; whole && at < text.size();) {
        at = next_piece(text, at, piece);
        whole = csv_parse(&parser, piece.data(), piece.size(), take_cell, take_row_end, &reader) == piece.size();
        error = csv_error(&parser);
    }
    if (whole && csv_fini(&parser, take_cell, take_row_end, &reader) != 0) {
        read.never_closes = true;
    }
    csv_free(&parser);
    if (!whole && error != CSV_EPARSE) {
        throw std::bad_alloc();
    }
    if (!whole || read.never_closes) {
        read.broken_row = read.seen + 1;
    }
    return read;
}

std::string_view cell_of(const CsvRow& row, std::size_t column) {
    const auto cell = std::lower_bound(row.filled.begin(), row.filled.end(), column,
                                       [](const FilledCell& filled, std::size_t c) { return filled.column < c; });
    if (cell == row.filled.end() || cell->column != column) {
        return {};
    }
    return filled_text(row, static_cast<std::size_t>(cell - row.filled.begin()));
}

bool holds_digit(std::string_view cell) {
    return std::any_of(cell.begin(), cell.end(), is_digit);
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

// What the IDs below a row are like, which tells a header or a title above them from a
// person: whether every one holds a digit, and whether one holds a space inside.
struct IdsBelow {
    bool any = false;
    bool all_digits = true;
    bool spaced = false;
};

IdsBelow ids_below(const std::vector<CsvRow>& rows, std::size_t from, std::size_t id_column) {
    IdsBelow below;
    for (std::size_t i = from; i < rows.size(); ++i) {
        const std::string id = joined_words(cell_of(rows[i], id_column));
        if (!id.empty()) {
            below.any = true;
            below.all_digits = below.all_digits && holds_digit(id);
            below.spaced = below.spaced || id.find('_') != std::string::npos;
        }
    }
    return below;
}

// A header when its ID holds no digit and either a header's word stands in its ID or
// name, or every ID below it holds a digit.
bool looks_like_header(const CsvRow& row, const IdsBelow& below, std::size_t id_column, std::size_t name_column) {
    const std::string_view id = cell_of(row, id_column);
    if (holds_digit(id)) {
        return false;
    }
    return holds_header_word(id) || holds_header_word(cell_of(row, name_column)) || (below.any && below.all_digits);
}

// The cells of a row that hold more than whitespace.
std::size_t filled_cells(const CsvRow& row) {
    std::size_t filled = 0;
    for (std::size_t i = 0; i < row.filled.size(); ++i) {
        filled += is_blank(filled_text(row, i)) ? 0 : 1;
    }
    return filled;
}

// A row above the people that is a title rather than a person: its one cell filled
// where the people fill more, fewer cells filled than `usual` and no ID or no name, or an
// ID of several words where no ID below holds a space.
bool looks_like_title(const CsvRow& row, std::size_t usual, const IdsBelow& below, std::size_t id_column,
                      std::size_t name_column) {
    const std::size_t filled = filled_cells(row);
    const std::string id = joined_words(cell_of(row, id_column));
    if ((filled == 1 && usual > 1) || (filled < usual && (id.empty() || is_blank(cell_of(row, name_column))))) {
        return true;
    }
    return below.any && !below.spaced && id.find('_') != std::string::npos;
}

std::vector<std::size_t> first_rows(const std::vector<CsvRow>& rows, std::size_t first) {
    std::vector<std::size_t> found;
    for (std::size_t i = first; i < rows.size() && found.size() < kHeaderSearchRows; ++i) {
        if (!is_blank_row(rows[i])) {
            found.push_back(i);
        }
    }
    return found;
}

// How the rows are read: the ID's column and the name's, from 0, the row of headings if
// any, the rows above the people left out as titles, and the cells a row may have.
struct Layout {
    std::vector<std::size_t> columns;
    std::optional<std::size_t> header;  // an index into the rows
    std::vector<std::size_t> titles;    // indices into the rows, before the header's and the people's
    std::size_t cells = 0;              // the header's cells, or those of most rows
    std::size_t pad_to = 0;             // the length an ID of digits alone is given zeros up to, if any
};

// The cells that most rows that are not empty have.
std::size_t usual_cells(const std::vector<CsvRow>& rows, std::size_t (*count)(const CsvRow&)) {
    std::map<std::size_t, std::size_t> rows_of;
    for (const CsvRow& row : rows) {
        rows_of[count(row)] += is_blank_row(row) ? 0 : 1;
    }
    const auto most = std::max_element(rows_of.begin(), rows_of.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == rows_of.end() ? 0 : most->first;
}

std::size_t width_of(const CsvRow& row) {
    return row.width;
}

// The column of the row's first cell that is `word` as a heading, spacing and letter
// case aside.
std::optional<std::size_t> column_headed(const CsvRow& row, std::string_view word) {
    const std::string key = heading_key(word);
    for (std::size_t i = 0; i < row.filled.size(); ++i) {
        if (heading_key(filled_text(row, i)) == key) {
            return row.filled[i].column;
        }
    }
    return std::nullopt;
}

// A row that heads the columns of the rows below it, when the columns are chosen by
// number: one that looks like a header, and above which every row that is not empty
// fills fewer cells or looks like a title.
bool heads_by_number(const std::vector<CsvRow>& rows, const std::vector<std::size_t>& above, std::size_t row,
                     const std::vector<std::size_t>& columns) {
    const IdsBelow below = ids_below(rows, row + 1, columns[0]);
    if (!looks_like_header(rows[row], below, columns[0], columns[1])) {
        return false;
    }
    const std::size_t filled = filled_cells(rows[row]);
    return std::all_of(above.begin(), above.end(), [&](std::size_t i) {
        return filled_cells(rows[i]) < filled || looks_like_title(rows[i], filled, below, columns[0], columns[1]);
    });
}

// The first of the rows that holds every heading typed, or nothing and the errors of
// the headings lacked by the first row that holds the most of them.
std::optional<std::size_t> row_of_headings(const std::vector<CsvRow>& rows, const std::vector<std::size_t>& candidates,
                                           std::span<const char* const> words, std::vector<ImportFinding>& findings) {
    const auto lacks = [&](std::size_t row, std::string_view word) {
        return !column_number(word) && !column_headed(rows[row], word);
    };
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t row) {
        return std::none_of(words.begin(), words.end(), [&](const char* word) { return lacks(row, word); });
    });
    if (found != candidates.end()) {
        return *found;
    }
    const auto lacked = [&](std::size_t row) {
        return std::count_if(words.begin(), words.end(), [&](const char* word) { return lacks(row, word); });
    };
    const std::size_t nearest = *std::min_element(candidates.begin(), candidates.end(),
                                                  [&](std::size_t a, std::size_t b) { return lacked(a) < lacked(b); });
    for (const std::string_view word : words) {
        if (lacks(nearest, word)) {
            add(findings, rows[nearest].number, Severity::error, text_of(text::kImportNoColumn, visible(word).c_str()));
        }
    }
    return std::nullopt;
}

// The rows above the people that look like titles, when no row heads the columns.
std::vector<std::size_t> leading_titles(const std::vector<CsvRow>& rows, const std::vector<std::size_t>& candidates,
                                        const std::vector<std::size_t>& columns) {
    const std::size_t usual = usual_cells(rows, filled_cells);
    std::vector<std::size_t> titles;
    for (const std::size_t row : candidates) {
        const IdsBelow below = ids_below(rows, row + 1, columns[0]);
        const std::size_t filled = filled_cells(rows[row]);
        const bool lone = filled == 1 && usual > 1;
        const std::string id = joined_words(cell_of(rows[row], columns[0]));
        if (!lone && !(below.any && !below.spaced && id.find('_') != std::string::npos)) {
            break;
        }
        titles.push_back(row);
    }
    return titles;
}

// The columns as typed (the first two when none are), each a number or a heading of a
// row among the first; the header row, if any, and the titles above the people; nothing
// after an error about the columns.
std::optional<Layout> layout_of(const std::vector<CsvRow>& rows, std::size_t first, std::span<const char* const> typed,
                                std::vector<ImportFinding>& findings) {
    constexpr std::array<const char*, 2> kFirstTwo = {"1", "2"};
    const std::span<const char* const> words = typed.empty() ? std::span<const char* const>(kFirstTwo) : typed;
    std::size_t widest = 0;
    for (const CsvRow& row : rows) {
        widest = std::max(widest, row.width);
    }
    const std::size_t errors = findings.size();
    for (const std::string_view word : words) {
        const std::optional<std::size_t> number = column_number(word);
        if (number && (*number == 0 || *number > widest)) {
            add(findings, 0, Severity::error, text_of(text::kImportNoColumnNumber, std::string(word).c_str(), widest));
        }
    }
    const std::vector<std::size_t> candidates = first_rows(rows, first);
    const bool by_heading = std::any_of(words.begin(), words.end(), [](const char* w) { return !column_number(w); });
    Layout layout;
    if (by_heading) {
        layout.header = row_of_headings(rows, candidates, words, findings);
    }
    if (findings.size() > errors) {
        return std::nullopt;
    }
    for (const std::string_view word : words) {
        const std::optional<std::size_t> number = column_number(word);
        layout.columns.push_back(number ? *number - 1 : *column_headed(rows[*layout.header], word));
    }
    for (std::size_t k = 0; !by_heading && k < candidates.size() && !layout.header; ++k) {
        const std::vector<std::size_t> above(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(k));
        if (heads_by_number(rows, above, candidates[k], layout.columns)) {
            layout.header = candidates[k];
        }
    }
    if (layout.header) {
        const auto end = std::find(candidates.begin(), candidates.end(), *layout.header);
        layout.titles.assign(candidates.begin(), end);
    } else {
        layout.titles = leading_titles(rows, candidates, layout.columns);
    }
    layout.cells = layout.header ? rows[*layout.header].width : usual_cells(rows, width_of);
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

// The entries of the rows, every row judged; the table when nothing stops it.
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
            text_of(text::kImportWorkbook,
                    workbook == Workbook::zip ? text::kImportZipWorkbook : text::kImportOleWorkbook,
                    shell_word(choices.export_name).c_str()));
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
