// The header row and the titles above it: found among the first rows by the headings
// typed, or by how its cells differ from the rows of IDs below it.
#include "import/header_row.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>

#include "core/byte_rules.hpp"
#include "core/header_words.hpp"
#include "core/letter_case.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"
#include "import/finding_text.hpp"

namespace tolvank {

namespace {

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

bool holds_digit(std::string_view cell) {
    return std::any_of(cell.begin(), cell.end(), is_digit);
}

// What the IDs below a row are like, which tells a header or a title above them from a
// person: whether every one holds a digit, and whether one holds a space inside.
struct IdsBelow {
    bool any = false;
    bool all_digits = true;
    bool spaced = false;
};

IdsBelow ids_below(const std::vector<CsvRow>& rows, std::size_t from, std::size_t id_column,
                   bool past_one_cell_rows = false) {
    IdsBelow below;
    for (std::size_t i = from; i < rows.size(); ++i) {
        if (past_one_cell_rows && filled_cells(rows[i]) == 1) {
            continue;
        }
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
// name, or every ID below it holds a digit; only by its ID's word without a name, since a
// title of one cell is no heading of the names.
bool looks_like_header(const CsvRow& row, const IdsBelow& below, std::size_t id_column, std::size_t name_column) {
    const std::string_view id = cell_of(row, id_column);
    if (holds_digit(id)) {
        return false;
    }
    const std::string_view name = cell_of(row, name_column);
    return holds_header_word(id) || (!is_blank(name) && (holds_header_word(name) || (below.any && below.all_digits)));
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

// The row that heads the columns chosen by number: the last of the first rows that does,
// with every row above it thinner or a title. A title can hold a header's word too
// (`Name list` over `Nr, Name`), but never a header row under it.
std::optional<std::size_t> header_by_number(const std::vector<CsvRow>& rows, const std::vector<std::size_t>& candidates,
                                            const std::vector<std::size_t>& columns) {
    std::optional<std::size_t> header;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const std::vector<std::size_t> above(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(k));
        if (heads_by_number(rows, above, candidates[k], columns)) {
            header = candidates[k];
        }
    }
    return header;
}

// The first of the rows that holds every heading typed, or nothing and the errors of
// the headings lacked by the first row that holds the most of them, among those the
// one that fills the most cells: a header row, not a title of one cell above it.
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
    const std::size_t nearest =
        *std::min_element(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            return lacked(a) < lacked(b) || (lacked(a) == lacked(b) && filled_cells(rows[a]) > filled_cells(rows[b]));
        });
    for (const std::string_view word : words) {
        if (lacks(nearest, word)) {
            add(findings, rows[nearest].number, Severity::error, text_of(text::kImportNoColumn, visible(word).c_str()));
        }
    }
    return std::nullopt;
}

// The rows above the people that look like titles, when no row heads the columns. The
// IDs below a title are judged past the rows of one cell, the other titles among them.
std::vector<std::size_t> leading_titles(const std::vector<CsvRow>& rows, const std::vector<std::size_t>& candidates,
                                        const std::vector<std::size_t>& columns) {
    const std::size_t usual = usual_cells(rows, filled_cells);
    std::vector<std::size_t> titles;
    for (const std::size_t row : candidates) {
        const IdsBelow below = ids_below(rows, row + 1, columns[0], true);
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

}  // namespace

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
    if (!by_heading) {
        layout.header = header_by_number(rows, candidates, layout.columns);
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

}  // namespace tolvank
